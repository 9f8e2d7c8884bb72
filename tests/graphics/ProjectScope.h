// The project file of one test: a built project with records appended, opened
// as the project; the project before it is put back at the end.
#pragma once
#include <cstdint>

#include "core/project/VHmiFile.h"
#include "testkit/ProjectBuilder.h"

namespace testproject {

class ProjectScope {
 public:
  ProjectScope() : image_(testkit::ProjectBuilder().build()) {}
  ~ProjectScope() { close(); }
  ProjectScope(const ProjectScope&) = delete;
  ProjectScope& operator=(const ProjectScope&) = delete;

  uint32_t add(const testkit::ProjectBuilder::Bytes& record) { return image_.append(record); }
  void open() {
    delete file_;
    file_ = VHmiFile::fromMemory(image_.bytes().data(), image_.bytes().size());
    pfile = file_;
  }
  // Puts the project before back and drops the file.
  void close() {
    pfile = old_;
    delete file_;
    file_ = nullptr;
  }
  uint64_t size() const { return image_.size(); }
  const testkit::ProjectBuilder::Bytes& bytes() const { return image_.bytes(); }

 private:
  testkit::ProjectBuilder::Image image_;
  VHmiFile* old_ = pfile;
  VHmiFile* file_ = nullptr;
};

}  // namespace testproject
