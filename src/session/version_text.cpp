#include "version_text.h"

#include "cipher_library.h"
#include "codec.h"
#include "driver_manager.h"
#include "file_places.h"

std::string VersionText(const std::string& program, const std::vector<std::string>& settingsFiles) {
  std::string text = program + " " + KRT_VERSION_TEXT + "\n";
  text += "payload codec: " + CodecLibraryVersion() + "\n";
  text += "cipher: " + crypto_library::LibraryVersion() + "\n";
  text += "ODBC driver manager: " + DriverManagerVersion() + "\n";
  for (const std::string& line : DescribeFilePlaces(settingsFiles)) text += line + "\n";
  return text;
}
