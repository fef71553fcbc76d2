// Reads the vector file that tests/data/make_crypto_vectors.py writes into
// the test's working folder, and makes the messages it describes.
#ifndef QZ_TEST_VECTOR_FILE_H
#define QZ_TEST_VECTOR_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testvec {

struct Vector {
  std::string name;
  int length;
  std::string expected;  // hex digest or Base64 text ("" for "-")
};

inline std::vector<Vector> Load(const char* name) {
  std::vector<Vector> result;
  FILE* f = std::fopen("vectors.txt", "r");
  if (!f) return result;
  char kind[16];
  int length;
  static char value[200000];
  while (std::fscanf(f, "%15s %d %199999s", kind, &length, value) == 3) {
    if (std::string(kind) != name) continue;
    result.push_back({kind, length, std::string(value) == "-" ? std::string() : std::string(value)});
  }
  std::fclose(f);
  return result;
}

// Byte i of the message of a given length (the script's formula).
inline std::vector<uint8_t> Message(int length) {
  std::vector<uint8_t> m(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) m[i] = static_cast<uint8_t>((i * 167 + length * 13 + 5) & 0xFF);
  return m;
}

inline std::string Hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace testvec

#endif  // QZ_TEST_VECTOR_FILE_H
