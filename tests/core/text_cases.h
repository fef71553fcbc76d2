// Table runners shared by the byte and the wide text tests.
//
// Classes in this file:
//   EditCase<Text>  one editing case: initial text, operation, result
#ifndef QZ_TESTS_TEXT_CASES_H
#define QZ_TESTS_TEXT_CASES_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qz_texts.h"

inline std::string Str(const CQZ_ByteText& t) { return std::string(t.GetString(), t.GetLength()); }
inline std::wstring Str(const CQZ_WideText& t) {
  return std::wstring(t.GetString(), t.GetLength());
}

template <class Text>
using StdOf = typename std::conditional<std::is_same<Text, CQZ_ByteText>::value, std::string,
                                        std::wstring>::type;

template <class Text>
struct EditCase {
  const char* name;
  StdOf<Text> initial;
  std::function<int(Text&)> op;
  StdOf<Text> expected;
  int result;
};

// Runs every case on an exclusive and on a shared text; a shared text's
// other holder must keep the initial characters.
template <class Text>
void RunEdits(const std::vector<EditCase<Text>>& cases) {
  for (const EditCase<Text>& c : cases) {
    for (bool shared : {false, true}) {
      Text t(c.initial.data(), static_cast<int>(c.initial.size()));
      Text sharer;
      if (shared) sharer = t;
      EXPECT_EQ(c.op(t), c.result) << c.name << (shared ? " (shared)" : "");
      EXPECT_EQ(Str(t), c.expected) << c.name << (shared ? " (shared)" : "");
      if (shared) {
        EXPECT_EQ(Str(sharer), c.initial) << c.name << ": the sharer changed";
      }
    }
  }
}

#endif  // QZ_TESTS_TEXT_CASES_H
