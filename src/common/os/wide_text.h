#pragma once
// UTF-8 paths and texts to the UTF-16 of Windows' W functions and back. Windows side only.

#include <string>

namespace os {

std::wstring Wide(const std::string& text);
std::string Narrow(const wchar_t* text, size_t size);
inline std::string Narrow(const std::wstring& text) { return Narrow(text.data(), text.size()); }

}  // namespace os
