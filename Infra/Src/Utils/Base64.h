// Base64 of the standard alphabet (A-Z a-z 0-9 + /) with "=" padding and no line breaks.
#pragma once

namespace Vorna {
namespace Utils {

// Bytes base64Encode writes for n input bytes, the terminating zero included: ((n + 2) / 3) * 4 + 1.
// A negative n counts as 0; 0 when the size would not fit an int.
int base64EncodeLen(int n);

// Encodes n bytes of in into out, which holds base64EncodeLen(n) bytes, and terminates it. Returns the
// bytes written including the zero; 0, with nothing written, when base64EncodeLen(n) is 0.
int base64Encode(char* out, char const* in, int n);

// Size of the area base64Decode needs for text: ((n + 3) / 4) * 3 + 1, where n counts the leading
// characters of text that belong to the alphabet ("=" and anything else end the run).
int base64DecodeLen(char const* text);

// Decodes the leading run of alphabet characters of text into out (base64DecodeLen(text) bytes) and
// writes a zero after the decoded bytes. Returns the number of decoded bytes; a last group of one
// character yields none.
int base64Decode(char* out, char const* text);

}  // namespace Utils
}  // namespace Vorna
