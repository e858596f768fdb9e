// Conversions between the description's UTF-8 and the overlay's encodings:
// configuration values are 8-bit text that the launcher widens byte by byte
// (byte 0xE9 becomes U+00E9), so the characters U+0000..U+00FF map to one
// byte each; messages are UTF-16LE.
#pragma once

#include <cstdint>
#include <string>

namespace runko::pack {

// UTF-8 to one byte per character. Fails for characters above U+00FF and for
// malformed UTF-8; `bad` then holds the offending character as "U+XXXX".
bool utf8ToLatin1(const std::string& utf8, std::string& out, std::string& bad);
std::string latin1ToUtf8(const std::string& bytes);
bool isValidUtf8(const std::string& bytes);

// Well-formed UTF-8 (toml++ guarantees it) to UTF-16 and back. Lone
// surrogates in UTF-16 become U+FFFD.
std::u16string utf8ToUtf16(const std::string& utf8);
std::string utf16ToUtf8(const std::u16string& text);

}  // namespace runko::pack
