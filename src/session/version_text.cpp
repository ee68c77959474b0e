/*
 * Builds the --version text line by line: the program and its build version, then the codec,
 * cipher and ODBC driver manager versions, then one line per described file place.
 */
#include "session/version_text.h"

#include "archive/cipher_library.h"
#include "archive/codec.h"
#include "common/file_places.h"
#include "db/driver_manager.h"

std::string VersionText(const std::string& program, const std::vector<std::string>& settingsFiles) {
  std::string text = program + " " + KRT_VERSION_TEXT + "\n";
  text += "payload codec: " + CodecLibraryVersion() + "\n";
  text += "cipher: " + crypto_library::LibraryVersion() + "\n";
  text += "ODBC driver manager: " + DriverManagerVersion() + "\n";
  for (const std::string& line : DescribeFilePlaces(settingsFiles)) text += line + "\n";
  return text;
}
