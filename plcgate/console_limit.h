// Console lines that a peer can repeat at will (bad frames, refused
// requests, refused connections): a line of one kind is printed at most once
// a second (panel clock) per connection, or per listener; the lines held back
// in between are counted and told in one line "<kind> ... 8,000 more", in
// place of the next line of that kind or when the connection ends.
//
// A request thread (or the accept path) puts its limiter in place with
// console_scope; console_line on a thread without one prints at once, as the
// port threads' lines always were.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <ctime>

class console_limiter {
 public:
  // Kinds one limiter tells apart; lines of further kinds print at once.
  static constexpr int kKinds = 32;

  // Prints or holds back a line of kind (a fixed text naming it).
  void line(const char* kind, const char* fmt, va_list args);
  // Tells every count still held back.
  void flush();
  // Lines held back of kind and not yet told (tests).
  uint64_t held(const char* kind) const;

 private:
  struct entry {
    const char* kind;
    time_t shown;  // when a line of the kind was last printed
    bool ever;     // a line of the kind was printed
    uint64_t held;
  };
  entry* find(const char* kind, bool add);
  const entry* find(const char* kind) const;
  entry kinds_[kKinds] = {};
  int used_ = 0;
};

// The calling thread's limiter for the life of the scope (null: none).
class console_scope {
 public:
  explicit console_scope(console_limiter* l);
  ~console_scope();
  console_scope(const console_scope&) = delete;
  console_scope& operator=(const console_scope&) = delete;

 private:
  console_limiter* previous_;
};

// A console line of kind through the calling thread's limiter.
void console_line(const char* kind, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// "8,000": n with a comma between groups of three digits.
void console_count_text(uint64_t n, char* out, int cap);
