/*
 * Cuts a shell-style command line into words without running a shell, and writes a word in a form
 * that stays on one log line. The splitter walks the line once, gathers bytes into the current
 * word and stores it at a blank, an unquoted "&" or the end. Syntax only a shell can carry out
 * sets a flag while splitting goes on, so a caller has to look at shellSyntax before it uses the
 * words.
 */
#include "board/host/CommandWords.h"

#include <cstring>

namespace board::host {

CommandWords splitCommandLine(std::string_view line) {
  CommandWords out;
  std::string word;
  // Kept apart from word.empty() so that quotes with nothing in them still make a word: a '' b
  // gives three.
  bool inWord = false;
  bool pendingAmp = false;  // an unquoted "&" seen; fine only at the very end
  size_t i = 0;
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  auto endWord = [&] {
    if (inWord) out.words.push_back(word);
    word.clear();
    inWord = false;
  };
  while (i < line.size()) {
    const char c = line[i];
    // "a & b" and "a &&" both end up here, and background is still true for them at the end.
    if (pendingAmp && !isBlank(c)) out.shellSyntax = true;
    if (isBlank(c)) {
      endWord();
      ++i;
    } else if (c == '\'') {
      inWord = true;
      const size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) {
        out.shellSyntax = true;  // unbalanced
        word.append(line.substr(i + 1));
        i = line.size();
      } else {
        word.append(line.substr(i + 1, close - i - 1));
        i = close + 1;
      }
    } else if (c == '"') {
      inWord = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char d = line[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        // Before another byte the backslash stays in the word: "a\n" in double quotes keeps all
        // three bytes.
        if (d == '\\' && i + 1 < line.size() && std::strchr("\"\\$`", line[i + 1]) != nullptr) {
          word += line[i + 1];
          i += 2;
          continue;
        }
        if (d == '$' || d == '`') out.shellSyntax = true;  // the shell would expand these
        word += d;
        ++i;
      }
      if (!closed) out.shellSyntax = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      inWord = true;
      word += line[i + 1];
      i += 2;
    } else if (c == '&') {
      endWord();
      pendingAmp = true;
      ++i;
    } else {
      // A backslash that ends the line also comes here and is kept as a plain byte.
      if (std::strchr(";|<>`$()*?[", c) != nullptr) out.shellSyntax = true;
      inWord = true;
      word += c;
      ++i;
    }
  }
  endWord();
  out.background = pendingAmp;
  return out;
}

std::string logWord(std::string_view word) {
  // An empty word is not plain, so it shows in the log as "".
  bool plain = !word.empty();
  for (const char c : word) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 33 || b > 126 || c == '"' || c == '\\') plain = false;
  }
  if (plain) return std::string(word);
  std::string out = "\"";
  for (const char c : word) {
    const unsigned char b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (b >= 32 && b <= 126) {
          out += c;
        } else {
          // Three octal digits, so a following digit cannot join the escape.
          out += '\\';
          // Byte 195 gives 3, 0 and 3, written \303.
          out += static_cast<char>('0' + (b >> 6));
          out += static_cast<char>('0' + ((b >> 3) & 7));
          out += static_cast<char>('0' + (b & 7));
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace board::host
