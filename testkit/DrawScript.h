// A text script of drawing calls, run into pixel memories through the
// drawing object: the engine of the drawscript tool and of the reference
// picture tests.
#pragma once
#include <map>
#include <memory>
#include <string>

class VMemory;

namespace testkit {

// The command reference printed by drawscript.
extern const char* const kDrawScriptUsage;

class DrawScript {
 public:
  DrawScript();
  ~DrawScript();
  DrawScript(const DrawScript&) = delete;
  DrawScript& operator=(const DrawScript&) = delete;

  // Runs the script text from a fresh drawing state. False on the first bad
  // line, err then reading "line N: ...".
  bool run(const std::string& text, std::string& err);
  // Reads and runs a script file.
  bool runFile(const std::string& path, std::string& err);
  // The target memory when the script ended (null before any memory).
  const VMemory* target() const { return target_; }

 private:
  struct Line;
  struct TextState;
  bool exec(Line& l, std::string& err);
  bool execText(Line& l, std::string& err);
  bool execCurve(Line& l, std::string& err);
  VMemory* find(const std::string& name, std::string& err) const;

  std::map<std::string, std::unique_ptr<VMemory>> mems_;
  VMemory* target_ = nullptr;
  // Fonts, project image and application directory of the text commands;
  // released when a run ends.
  std::unique_ptr<TextState> text_;
};

}  // namespace testkit
