/*
 * UTF-8 and UTF-16 conversions through Windows, each in two passes: the first asks how many units
 * are needed, the second fills a buffer of that size.
 */
#include <windows.h>

#include "common/os/wide_text.h"

namespace os {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int wide = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  // A failed count (zero) gives an empty result, never a partly filled one.
  std::wstring out(static_cast<size_t>(wide > 0 ? wide : 0), L'\0');
  if (wide > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), wide);
  return out;
}

std::string Narrow(const wchar_t* text, size_t size) {
  if (size == 0) return {};
  const int wide = static_cast<int>(size);
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, wide, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace os
