/*
 * Interprets a script of drawing commands, one a line, against named pixel memories. run resets
 * the state, splits each line into words and hands it to exec, which passes curves to execCurve,
 * fonts and text to execText, and handles the other commands itself. Handlers read and check their
 * arguments through Line before they draw. They share the global drawObj, whose pen and brush last
 * from line to line and whose pMem must follow target_. The first bad line ends the run, with its
 * number in the error.
 */
#include "testkit/DrawScript.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/base/VSystemInfo.h"
#include "core/project/VGlobInfo.h"
#include "core/project/VHmiFile.h"
#include "core/project/VHmiTables.h"
#include "graphics/VBitBlt.h"
#include "graphics/VDraw.h"
#include "graphics/VMemory.h"
#include "graphics/VPolygon.h"
#include "graphics/VTextDraw.h"
#include "graphics/VTtf.h"
#include "testkit/AppDirFixture.h"
#include "testkit/ProjectBuilder.h"

namespace testkit {

// Nothing ties this text to the parser: a change to a command's arguments or ranges in exec,
// execCurve or execText has to be repeated here.
const char* const kDrawScriptUsage =
    "usage: drawscript <script> -o <out.png>\n"
    "\n"
    "Runs a script of drawing calls into pixel memories and writes the target\n"
    "memory as PNG (16-bit RGB565 widened to 8-bit RGB, 8-bit as grey).\n"
    "One command a line; '#' starts a comment. Numbers are decimal or 0x hex,\n"
    "colours are pixel words (RGB565 on 16-bit memories, grey on 8-bit ones).\n"
    "Corners (X1 Y1 X2 Y2) are inclusive.\n"
    "\n"
    "memories\n"
    "  memory NAME W H DEPTH   new memory (DEPTH 8 or 16, W and H 1..4096),\n"
    "                          cleared to 0; it becomes the target. The first\n"
    "                          memory is the screen: its size and depth set the\n"
    "                          display, the pen stamps and the project depth.\n"
    "  target NAME             draw into NAME from here on\n"
    "  clear COLOUR            every pixel of the target\n"
    "  pixel X Y COLOUR        one pixel\n"
    "drawing state (kept from line to line, as is the dash phase)\n"
    "  pen STYLE WIDTH COLOUR  style 0 none, 1 solid, 2 dash, 3 dot, 4 dash-dot,\n"
    "                          5 dash-dot-dot; width 0..65535\n"
    "  brush STYLE C1 C2       0 hollow, 1 solid C1, 2..27 pattern (set bit C2,\n"
    "                          clear bit C1), 256..277 gradient\n"
    "drawing calls\n"
    "  line X1 Y1 X2 Y2        line from (X1, Y1) to (X2, Y2); the dash phase\n"
    "                          goes on from the previous line\n"
    "  polyline open|closed X Y X Y ...  joined lines (phase reset first)\n"
    "  rect X Y W H            brush inside the pen, then the outline\n"
    "  fill X Y W H            brush only\n"
    "  bevel X1 Y1 X2 Y2 COLOUR 0|1     raised (0) or sunken (1) panel\n"
    "  frame W H DEPTH         nested shaded outlines from (0, 0)\n"
    "  grid X1 Y1 X2 Y2 ROWS COLS\n"
    "  cross X Y R\n"
    "  polygon X Y X Y ...     filled with the brush (reference: its bounding\n"
    "                          box), then outlined with the pen (closed)\n"
    "  arrow X1 Y1 X2 Y2 KIND  head at (X2, Y2) pointing away from (X1, Y1):\n"
    "                          kind 0 point, 1 open, 2 filled (head only)\n"
    "  forbid X1 Y1 X2 Y2      forbidden-operation sign in that box\n"
    "  gradient X Y W H [SHAPE] brush spans over the rectangle, referring to it\n"
    "                          (SHAPE of the radial gradients: 0 elliptical, the\n"
    "                          default, 1 rectangular)\n"
    "curves (the box X Y W H holds the ellipse; angles in degrees, clockwise\n"
    "        from the positive x axis, 90 pointing down)\n"
    "  ellipse X Y W H [SHAPE] brush inside, pen outline (an even W or H draws\n"
    "                          one pixel smaller); SHAPE as for gradient\n"
    "  roundrect X Y W H R     rectangle with corner arcs of radius R\n"
    "  arc X Y W H START END   the outline from START clockwise to END\n"
    "  pie X Y W H START END   the slice from START clockwise to END\n"
    "  ring X Y W H START END IW IH  the slice with the centred IW x IH ellipse\n"
    "                          cut out (IW and IH below 3 cut nothing)\n"
    "  ticks X Y W H START END MAJORS MAJORLEN MAJORW MINORS MINORLEN MINORW ARC\n"
    "                          ticks of a curved scale: MINORS between two\n"
    "                          majors, lengths inwards from the ellipse, widths\n"
    "                          of the pen; ARC 1 also draws the arc (the brush\n"
    "                          is left hollow)\n"
    "transfers into the target\n"
    "  blit SRC SX SY DX DY W H ROP [MASK]   raster code ROP; MASK an 8-bit memory\n"
    "  stretch SRC SX1 SY1 SX2 SY2 DX1 DY1 DX2 DY2\n"
    "  gray X1 Y1 X2 Y2        RGB565 to grey (16-bit target)\n"
    "  threshold [T]           binarise at T, or at the found threshold\n"
    "text (after fonts; STRING is \"...\" with \\\\ \\\" \\xNN and, in utext, \\uXXXX;\n"
    "      it cannot hold '#': write \\x23)\n"
    "  fonts [ttf]             the synthetic project font segment (library glyphs\n"
    "                          encode their index) and the HZK files in a\n"
    "                          temporary application directory, the working\n"
    "                          directory until the script ends; ttf also links\n"
    "                          FreeType, copies font_1 DejaVuSans, font_2\n"
    "                          DejaVuSans-Bold, font_3 WenQuanYi Zen Hei and\n"
    "                          loads them (once a process, waiting up to 20 s)\n"
    "  font SIZE COLOUR [TTF [STYLE]]  SIZE in pixels (-32768..32767), TTF the\n"
    "                          TrueType font number (0 bitmap), STYLE bit 0\n"
    "                          oblique, bit 1 bold\n"
    "  alpha NAME|off          TrueType grey coverage into the 8-bit memory NAME\n"
    "                          (paint it with blit ... 200 NAME), off: mono ink\n"
    "  text X Y W H ALIGN STRING        project codes: each byte one glyph of\n"
    "                          the Western library of the font size\n"
    "  gbtext X Y W H ALIGN GRID STRING GB2312 bytes: pairs of bytes >= 160\n"
    "                          from the HZK files, the rest Western; GRID 1 adds\n"
    "                          the CJK extra advance\n"
    "  utext X Y W H ALIGN STRING       UTF-16 units: a TrueType font draws\n"
    "                          one TrueType line, a bitmap font each unit from\n"
    "                          the Unicode tables in a CJK cell\n"
    "  ALIGN is the font's alignment byte as the line operations read it: a\n"
    "  bitmap line only centres at 3 (in a field of the string's length in\n"
    "  Western cells, \\x00 bytes counting); a TrueType line right-aligns at 1\n"
    "  and 2 and centres at 3\n";

namespace {

// Bounds a memory's width and height, and also the rows and columns of grid.
constexpr int kMaxSide = 4096;
// Together with kMaxSide this caps the pixels a script can ask for: 32 memories of 4096 x 4096 at
// 2 bytes each are 1 GiB.
constexpr size_t kMaxMemories = 32;

}  // namespace

// A cursor over one script line. The readers return false and fill err at the first bad word, so
// handlers chain them with || and stop there, with the message for that word. They must be called
// in the order of the arguments, since each successful one moves next.
struct DrawScript::Line {
  int number = 0;
  // Kept beside words because splitting loses the spacing inside a quoted string; quoted reads the
  // string from here.
  std::string raw;  // the line without its comment
  std::vector<std::string> words;
  // Starts at 1, as words[0] is the command itself.
  size_t next = 1;

  bool more() const { return next < words.size(); }
  size_t left() const { return words.size() - next; }

  // The next word as a number within [lo, hi].
  bool num(long long lo, long long hi, long long& out, const char* what, std::string& err) {
    if (!more()) {
      err = std::string("missing ") + what;
      return false;
    }
    const std::string& w = words[next++];
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look bad.
    errno = 0;
    char* end = nullptr;
    // Base 0 takes the form from the prefix: 31 and 0x1F give the same value, and a leading 0
    // alone means octal, so 010 is 8.
    const long long v = std::strtoll(w.c_str(), &end, 0);
    // Any leftover character makes the word bad, so "12px" is refused rather than read as 12.
    if (w.empty() || *end != '\0' || errno == ERANGE) {
      err = std::string("bad ") + what + " '" + w + "'";
      return false;
    }
    if (v < lo || v > hi) {
      err = std::string(what) + " " + w + " out of range " + std::to_string(lo) + ".." + std::to_string(hi);
      return false;
    }
    out = v;
    return true;
  }
  bool i32(int& out, const char* what, std::string& err) {
    long long v;
    if (!num(INT_MIN, INT_MAX, v, what, err)) return false;
    out = static_cast<int>(v);
    return true;
  }
  // Coordinates travel as 16-bit points.
  bool coord(int& out, const char* what, std::string& err) {
    long long v;
    if (!num(-32768, 32767, v, what, err)) return false;
    out = static_cast<int>(v);
    return true;
  }
  // Accepts the full 32-bit range; the font command narrows it to 24 bits itself.
  bool colour(uint32_t& out, std::string& err) {
    long long v;
    if (!num(0, UINT32_MAX, v, "colour", err)) return false;
    out = static_cast<uint32_t>(v);
    return true;
  }
  bool word(std::string& out, const char* what, std::string& err) {
    if (!more()) {
      err = std::string("missing ") + what;
      return false;
    }
    out = words[next++];
    return true;
  }
  // Called after the last argument, so surplus words are an error instead of being ignored: "pixel
  // 1 2 3 4" reports "unexpected '4' after pixel".
  bool done(std::string& err) const {
    if (!more()) return true;
    err = "unexpected '" + words[next] + "' after " + words[0];
    return false;
  }
};

// The project font segment in memory as pfile, the metrics table filled from
// it, and the application directory; all put back at destruction.
struct DrawScript::TextState {
  std::unique_ptr<AppDir> dir;
  // Holds the bytes that mine was opened on, so it must live longer than mine. It does: the
  // destructor's body deletes mine before the members are destroyed.
  std::unique_ptr<ProjectBuilder::Image> image;
  VHmiFile* oldPfile = nullptr;
  // Null until the fonts command has opened the image, which tells the destructor whether there is
  // a pfile to put back.
  VHmiFile* mine = nullptr;
  // Size, colour and style last from one font line to the next; the alignment is set anew by each
  // text command.
  VFont font;

  ~TextState() {
    if (mine != nullptr) {
      // pfile is switched back before the delete, so it does not point at a freed object.
      pfile = oldPfile;
      delete mine;
      // These tables were filled from the image that is going away, so they are emptied rather
      // than left with offsets into it.
      std::memset(str_lib_offset, 0, sizeof str_lib_offset);
      str_lib_count = 0;
      std::memset(VFont::globFontInfTab, 0, sizeof VFont::globFontInfTab);
    }
    dir.reset();  // back to the previous working directory
  }
};

DrawScript::DrawScript() = default;
DrawScript::~DrawScript() {
  // drawObj is global and outlives this object. pMem is cleared only while it still points at this
  // script's target, so a memory set by other code stays.
  if (drawObj.pMem == target_) drawObj.pMem = nullptr;
  drawObj.alphaTarget = nullptr;
}

VMemory* DrawScript::find(const std::string& name, std::string& err) const {
  auto it = mems_.find(name);
  if (it == mems_.end()) {
    err = "no memory named '" + name + "'";
    return nullptr;
  }
  return it->second.get();
}

bool DrawScript::runFile(const std::string& path, std::string& err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return run(text.str(), err);
}

bool DrawScript::run(const std::string& text, std::string& err) {
  // A second run inherits nothing from the first. Resetting text_ puts back pfile and the working
  // directory, and the fresh VDraw drops pen, brush and any pointers into the memories just freed.
  text_.reset();
  mems_.clear();
  target_ = nullptr;
  drawObj = VDraw();
  std::istringstream in(text);
  std::string raw;
  for (int number = 1; std::getline(in, raw); ++number) {
    // The cut happens before quotes are looked at, which is why a '#' inside a string also starts
    // a comment.
    const size_t hash = raw.find('#');
    if (hash != std::string::npos) raw.resize(hash);
    Line l;
    l.number = number;
    l.raw = raw;
    std::istringstream words(raw);
    for (std::string w; words >> w;) l.words.push_back(w);
    // Blank and comment lines are skipped but still counted, so the number in an error matches the
    // script.
    if (l.words.empty()) continue;
    std::string why;
    if (!exec(l, why)) {
      err = "line " + std::to_string(number) + ": " + why;
      // The memories and target_ stay in the object after a failure, holding what was drawn up to
      // the bad line. The links from the global drawObj are cut, and the font state is undone at
      // once.
      drawObj.pMem = nullptr;
      drawObj.alphaTarget = nullptr;
      text_.reset();
      return false;
    }
  }
  drawObj.pMem = nullptr;
  drawObj.alphaTarget = nullptr;
  text_.reset();
  return true;
}

bool DrawScript::exec(Line& l, std::string& err) {
  const std::string& cmd = l.words[0];
  // Sent on before the target check below, because fonts, font and alpha work without a target;
  // execText makes that check itself for the commands that draw.
  if (cmd == "fonts" || cmd == "font" || cmd == "alpha" || cmd == "text" || cmd == "gbtext" || cmd == "utext")
    return execText(l, err);
  if (cmd == "memory") {
    std::string name;
    long long w, h, depth;
    if (!l.word(name, "name", err) || !l.num(1, kMaxSide, w, "width", err) || !l.num(1, kMaxSide, h, "height", err) ||
        !l.num(8, 16, depth, "depth", err) || !l.done(err))
      return false;
    // The range check above still lets 9..15 through.
    if (depth != 8 && depth != 16) {
      err = "depth must be 8 or 16";
      return false;
    }
    // A name cannot be reused: replacing the entry would free a memory that target_ or
    // drawObj.alphaTarget may still point to.
    if (mems_.count(name)) {
      err = "memory '" + name + "' exists";
      return false;
    }
    if (mems_.size() >= kMaxMemories) {
      err = "too many memories";
      return false;
    }
    auto mem = std::make_unique<VMemory>(static_cast<int>(w), static_cast<int>(h), static_cast<int>(depth));
    if (!mem->data()) {
      err = "out of memory";
      return false;
    }
    mem->clrMemory();
    // Only the first memory sets these globals; later ones leave them alone even when their size
    // or depth differs. They are set before initPenTemplate, since the pen stamps depend on them.
    if (mems_.empty()) {
      system_info.width = static_cast<int32_t>(w);
      system_info.height = static_cast<int32_t>(h);
      system_info.bitsPerPixel = static_cast<int32_t>(depth);
      system_info.frameSize = static_cast<uint32_t>(mem->bufferSize());
      glob_append_info.setU32(AppendGlobInfo::kColorBits, static_cast<uint32_t>(depth));
      VDraw::initPenTemplate();
    }
    // The raw pointer stays valid after the move into the map, because only ownership changes
    // hands and the VMemory itself stays where it is.
    target_ = mem.get();
    mems_[name] = std::move(mem);
    drawObj.pMem = target_;
    return true;
  }
  if (cmd == "target") {
    std::string name;
    if (!l.word(name, "name", err) || !l.done(err)) return false;
    VMemory* m = find(name, err);
    if (!m) return false;
    target_ = m;
    drawObj.pMem = m;
    return true;
  }
  if (!target_) {
    if (cmd == "pen" || cmd == "brush") {
      // State may be set before the first memory.
    } else {
      // Separates a drawing command given too early from a misspelt one. A new drawing command
      // must be added here as well, or it is reported as unknown when no memory exists yet.
      static const char* const known[] = {"clear",   "pixel",     "line",    "polyline", "rect",      "fill",
                                          "bevel",   "frame",     "grid",    "cross",    "polygon",   "arrow",
                                          "forbid",  "blit",      "stretch", "gray",     "threshold", "gradient",
                                          "ellipse", "roundrect", "arc",     "pie",      "ring",      "ticks"};
      for (const char* k : known)
        if (cmd == k) {
          err = cmd + " needs a target memory (memory NAME W H DEPTH first)";
          return false;
        }
      err = "unknown command '" + cmd + "'";
      return false;
    }
  }
  VDraw& d = drawObj;
  if (cmd == "clear") {
    uint32_t c;
    if (!l.colour(c, err) || !l.done(err)) return false;
    // The width as last argument lets one call cover a whole row, so the loop steps through y
    // alone.
    for (int y = 0; y < target_->height(); ++y) target_->setMemPixel(0, y, c, target_->width());
    return true;
  }
  if (cmd == "pixel") {
    int x, y;
    uint32_t c;
    if (!l.coord(x, "x", err) || !l.coord(y, "y", err) || !l.colour(c, err) || !l.done(err)) return false;
    target_->setMemPixel(x, y, c);
    return true;
  }
  if (cmd == "pen") {
    long long style, width;
    uint32_t c;
    if (!l.num(0, 255, style, "style", err) || !l.num(0, 65535, width, "width", err) || !l.colour(c, err) ||
        !l.done(err))
      return false;
    // The ranges given to num above match the field sizes, so these casts lose nothing.
    d.pen.style = static_cast<uint8_t>(style);
    d.pen.width = static_cast<uint16_t>(width);
    d.pen.color = c;
    return true;
  }
  if (cmd == "brush") {
    long long style;
    uint32_t c1, c2;
    if (!l.num(0, UINT32_MAX, style, "style", err) || !l.colour(c1, err) || !l.colour(c2, err) || !l.done(err))
      return false;
    d.brush.init(static_cast<BrushStyle>(style), c1, c2);
    return true;
  }
  if (cmd == "line") {
    int x1, y1, x2, y2;
    if (!l.coord(x1, "x1", err) || !l.coord(y1, "y1", err) || !l.coord(x2, "x2", err) || !l.coord(y2, "y2", err) ||
        !l.done(err))
      return false;
    d.drawLine(x1, y1, x2, y2);
    return true;
  }
  if (cmd == "polyline" || cmd == "polygon") {
    bool closed = true;
    if (cmd == "polyline") {
      std::string kind;
      if (!l.word(kind, "open|closed", err)) return false;
      if (kind != "open" && kind != "closed") {
        err = "polyline takes open or closed, not '" + kind + "'";
        return false;
      }
      closed = kind == "closed";
    }
    // For polyline the open or closed word is already consumed, so left() counts coordinates
    // alone: "polyline open 0 0 9" leaves 3 and is refused, "0 0 9 9" leaves 4 and passes.
    if (l.left() < 4 || l.left() % 2 != 0) {
      err = cmd + " needs pairs X Y of at least two points";
      return false;
    }
    std::vector<VPoint> pts;
    while (l.more()) {
      int x, y;
      if (!l.coord(x, "x", err) || !l.coord(y, "y", err)) return false;
      pts.emplace_back(x, y);
    }
    if (cmd == "polyline") {
      d.drawPolyline(pts.data(), static_cast<int>(pts.size()), closed);
      return true;
    }
    {
      VPolygon polygon;
      if (!polygon.setPointArr(pts.data(), static_cast<int>(pts.size()))) {
        err = "out of memory for the polygon";
        return false;
      }
      // The fill comes before the outline so that the pen lies on top at the edge. CheckPolyPts
      // supplies the bounding box the brush refers to.
      d.fillPolygon(polygon, CheckPolyPts(pts.data(), static_cast<int>(pts.size())), 1);
    }
    d.drawPolyline(pts.data(), static_cast<int>(pts.size()), true);
    return true;
  }
  if (cmd == "rect" || cmd == "fill") {
    int x, y, w, h;
    if (!l.coord(x, "x", err) || !l.coord(y, "y", err) || !l.coord(w, "w", err) || !l.coord(h, "h", err) ||
        !l.done(err))
      return false;
    if (cmd == "rect")
      d.drawRect(x, y, w, h);
    else
      d.fillRect(x, y, w, h);
    return true;
  }
  if (cmd == "bevel") {
    int x1, y1, x2, y2;
    uint32_t c;
    long long style;
    if (!l.coord(x1, "x1", err) || !l.coord(y1, "y1", err) || !l.coord(x2, "x2", err) || !l.coord(y2, "y2", err) ||
        !l.colour(c, err) || !l.num(0, 1, style, "style", err) || !l.done(err))
      return false;
    // Corners are inclusive here, unlike the width and height of rect and fill: 0 0 9 9 covers 10
    // x 10 pixels.
    d.draw3DRect(VRect::corners(x1, y1, x2, y2), c, static_cast<int>(style));
    return true;
  }
  if (cmd == "frame") {
    int w, h, depth;
    if (!l.coord(w, "w", err) || !l.coord(h, "h", err) || !l.i32(depth, "depth", err) || !l.done(err)) return false;
    d.drawFrame(w, h, depth);
    return true;
  }
  if (cmd == "grid") {
    int x1, y1, x2, y2;
    long long rows, cols;
    if (!l.coord(x1, "x1", err) || !l.coord(y1, "y1", err) || !l.coord(x2, "x2", err) || !l.coord(y2, "y2", err) ||
        !l.num(0, kMaxSide, rows, "rows", err) || !l.num(0, kMaxSide, cols, "cols", err) || !l.done(err))
      return false;
    d.drawGrids(VRect::corners(x1, y1, x2, y2), static_cast<int>(rows), static_cast<int>(cols));
    return true;
  }
  if (cmd == "cross") {
    int x, y, r;
    if (!l.coord(x, "x", err) || !l.coord(y, "y", err) || !l.coord(r, "r", err) || !l.done(err)) return false;
    d.drawCrossLine(VPoint(x, y), r);
    return true;
  }
  if (cmd == "arrow") {
    int x1, y1, x2, y2;
    long long kind;
    if (!l.coord(x1, "x1", err) || !l.coord(y1, "y1", err) || !l.coord(x2, "x2", err) || !l.coord(y2, "y2", err) ||
        !l.num(0, 2, kind, "kind", err) || !l.done(err))
      return false;
    d.drawArrows(VPoint(x1, y1), VPoint(x2, y2), static_cast<int>(kind));
    return true;
  }
  if (cmd == "forbid") {
    int x1, y1, x2, y2;
    if (!l.coord(x1, "x1", err) || !l.coord(y1, "y1", err) || !l.coord(x2, "x2", err) || !l.coord(y2, "y2", err) ||
        !l.done(err))
      return false;
    d.drawForbidSign(VRect::corners(x1, y1, x2, y2));
    return true;
  }
  if (cmd == "gradient" || cmd == "ellipse" || cmd == "roundrect" || cmd == "arc" || cmd == "pie" || cmd == "ring" ||
      cmd == "ticks")
    return execCurve(l, err);
  if (cmd == "blit") {
    std::string src;
    int sx, sy, dx, dy, w, h, rop;
    if (!l.word(src, "source", err) || !l.coord(sx, "sx", err) || !l.coord(sy, "sy", err) || !l.coord(dx, "dx", err) ||
        !l.coord(dy, "dy", err) || !l.i32(w, "w", err) || !l.i32(h, "h", err) || !l.i32(rop, "rop", err))
      return false;
    const VMemory* mask = nullptr;
    // The mask is optional, so it is read only when a word is left; without one bitBlt gets a null
    // mask. An unknown name ends the command with the message from find.
    if (l.more()) {
      std::string name;
      if (!l.word(name, "mask", err) || !(mask = find(name, err))) return false;
    }
    if (!l.done(err)) return false;
    const VMemory* s = find(src, err);
    if (!s) return false;
    bitBlt(*s, *target_, VPoint(sx, sy), VPoint(dx, dy), w, h, rop, mask);
    return true;
  }
  if (cmd == "stretch") {
    std::string src;
    // v[0..3] are the source corners and v[4..7] the destination corners. names runs in the same
    // order, so an error names the value that was wrong.
    int v[8];
    static const char* const names[8] = {"sx1", "sy1", "sx2", "sy2", "dx1", "dy1", "dx2", "dy2"};
    if (!l.word(src, "source", err)) return false;
    for (int i = 0; i < 8; ++i)
      if (!l.coord(v[i], names[i], err)) return false;
    if (!l.done(err)) return false;
    const VMemory* s = find(src, err);
    if (!s) return false;
    stretchBlt(*s, *target_, VRect::corners(v[0], v[1], v[2], v[3]), VRect::corners(v[4], v[5], v[6], v[7]));
    return true;
  }
  if (cmd == "gray") {
    int x1, y1, x2, y2;
    if (!l.coord(x1, "x1", err) || !l.coord(y1, "y1", err) || !l.coord(x2, "x2", err) || !l.coord(y2, "y2", err) ||
        !l.done(err))
      return false;
    if (target_->depth() != 16) {
      err = "gray needs a 16-bit target";
      return false;
    }
    target_->cvtColor2Gray16(VRect::corners(x1, y1, x2, y2));
    return true;
  }
  if (cmd == "threshold") {
    // The number of words picks the call: none lets the memory find its own threshold, one sets
    // it.
    if (!l.more()) {
      target_->threshold();
      return true;
    }
    int t;
    if (!l.i32(t, "threshold", err) || !l.done(err)) return false;
    target_->thresholdVal(t);
    return true;
  }
  err = "unknown command '" + cmd + "'";
  return false;
}

// The seven curve commands begin with the same X Y W H, read once here. The branches then split
// off by the arguments that follow, and what reaches the end is ticks, so a new curve command
// needs its own branch before that point.
bool DrawScript::execCurve(Line& l, std::string& err) {
  const std::string& cmd = l.words[0];
  VDraw& d = drawObj;
  int x, y, w, h;
  if (!l.coord(x, "x", err) || !l.coord(y, "y", err) || !l.coord(w, "w", err) || !l.coord(h, "h", err)) return false;
  const VRect box(x, y, w, h);
  if (cmd == "gradient" || cmd == "ellipse") {
    int shape = 0;
    // A missing SHAPE leaves 0, the elliptical form.
    if (l.more() && !l.i32(shape, "shape", err)) return false;
    if (!l.done(err)) return false;
    if (cmd == "ellipse") {
      d.drawEllipse(x, y, w, h, VRect(), shape);
      return true;
    }
    // Painted one row at a time, but each span gets the whole box as reference, so the gradient
    // runs across the full rectangle instead of starting again in each row. A height of 0 or less
    // paints nothing.
    for (int row = 0; row < h; ++row) d.fillinLine(x, y + row, w, box, shape);
    return true;
  }
  if (cmd == "roundrect") {
    int r;
    if (!l.coord(r, "r", err) || !l.done(err)) return false;
    d.drawRoundRect(box, r);
    return true;
  }
  int start, end;
  if (!l.coord(start, "start", err) || !l.coord(end, "end", err)) return false;
  if (cmd == "arc" || cmd == "pie") {
    if (!l.done(err)) return false;
    // arc and pie differ only in the last flag, which is true for the slice.
    d.drawArcPie(box, start, end, cmd == "pie");
    return true;
  }
  if (cmd == "ring") {
    int iw, ih;
    if (!l.coord(iw, "inner width", err) || !l.coord(ih, "inner height", err) || !l.done(err)) return false;
    d.drawArcPie1(box, start, end, true, VSize(iw, ih));
    return true;
  }
  int majors, majorLen, minors, minorLen;
  long long majorWidth, minorWidth, withArc;
  if (!l.i32(majors, "majors", err) || !l.coord(majorLen, "major length", err) ||
      !l.num(0, 65535, majorWidth, "major width", err) || !l.i32(minors, "minors", err) ||
      !l.coord(minorLen, "minor length", err) || !l.num(0, 65535, minorWidth, "minor width", err) ||
      !l.num(0, 1, withArc, "arc", err) || !l.done(err))
    return false;
  VArc arc;
  // coord has already held both angles to 16 bits, so the casts keep their values.
  arc.start = static_cast<int16_t>(start);
  arc.end = static_cast<int16_t>(end);
  d.drawCurveScale(box, arc, majors, majorLen, static_cast<int>(majorWidth), minors, minorLen,
                   static_cast<int>(minorWidth), withArc != 0);
  return true;
}

namespace {

// The quoted rest of raw after its first `skip` words, escapes resolved;
// \\uXXXX only when wide.
bool quoted(const std::string& raw, size_t skip, bool wide, std::vector<uint16_t>& out, std::string& err) {
  // Skips words by the same whitespace rule that split the line, so p ends up in front of the
  // quote. For utext 0 0 100 16 0 "a b" the caller passes 6: the command and five numbers. The two
  // spaces of a wider gap inside the quotes would survive, which they would not in words.
  size_t p = 0;
  for (size_t w = 0; w < skip; ++w) {
    while (p < raw.size() && std::isspace(static_cast<unsigned char>(raw[p]))) ++p;
    while (p < raw.size() && !std::isspace(static_cast<unsigned char>(raw[p]))) ++p;
  }
  while (p < raw.size() && std::isspace(static_cast<unsigned char>(raw[p]))) ++p;
  if (p >= raw.size() || raw[p] != '"') {
    err = "missing \"string\"";
    return false;
  }
  ++p;
  // Reads exactly the given number of digits and moves p past them only when each one is valid; on
  // failure p stays and the caller reports a bad escape.
  auto hex = [&](size_t digits, uint32_t& v) {
    if (p + digits > raw.size()) return false;
    v = 0;
    for (size_t i = 0; i < digits; ++i) {
      const char c = raw[p + i];
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      // Setting bit 0x20 folds capitals to small letters, so F and f both give 15: "4F" becomes 4
      // * 16 + 15 = 79.
      v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    p += digits;
    return true;
  };
  out.clear();
  for (;;) {
    if (p >= raw.size()) {
      err = "string without its closing '\"'";
      return false;
    }
    const char c = raw[p++];
    if (c == '"') break;
    if (c != '\\') {
      out.push_back(static_cast<unsigned char>(c));
      continue;
    }
    if (p >= raw.size()) {
      err = "string ends in '\\'";
      return false;
    }
    const char e = raw[p++];
    uint32_t v = 0;
    // When wide is false the u escape falls through to the error, which keeps units within 0..255
    // for the callers that narrow them to bytes.
    if (e == '\\' || e == '"') {
      out.push_back(static_cast<unsigned char>(e));
    } else if ((e == 'x' && hex(2, v)) || (e == 'u' && wide && hex(4, v))) {
      out.push_back(static_cast<uint16_t>(v));
    } else {
      err = std::string("bad escape '\\") + e + "'";
      return false;
    }
  }
  while (p < raw.size() && std::isspace(static_cast<unsigned char>(raw[p]))) ++p;
  // Takes the place of Line::done for text commands, whose string is not read word by word.
  if (p < raw.size()) {
    err = "unexpected text after the string";
    return false;
  }
  return true;
}

}  // namespace

bool DrawScript::execText(Line& l, std::string& err) {
  const std::string& cmd = l.words[0];
  if (cmd == "fonts") {
    bool ttf = false;
    if (l.more()) {
      std::string kind;
      if (!l.word(kind, "ttf", err)) return false;
      if (kind != "ttf") {
        err = "fonts takes only ttf, not '" + kind + "'";
        return false;
      }
      ttf = true;
    }
    if (!l.done(err)) return false;
    // A second state must not replace the first: assigning to text_ would destroy the old one
    // after the new tables were filled, and its destructor would switch pfile back and empty them.
    if (text_) {
      err = "fonts given twice";
      return false;
    }
    // Built in a local pointer, so that an early return below destroys it and with it restores the
    // working directory.
    auto t = std::make_unique<TextState>();
    t->dir = std::make_unique<AppDir>();
    if (!t->dir->ok()) {
      err = "cannot make the application directory";
      return false;
    }
    if (ttf) {
      const std::string missing = t->dir->populate(AppDir::Variant::kFull);
      if (!missing.empty()) {
        err = "fonts ttf: " + missing;
        return false;
      }
    } else if (!t->dir->writeHzk()) {
      err = "cannot write the HZK files";
      return false;
    }
    ProjectBuilder b;
    b.setFontSegment({});
    t->image = std::make_unique<ProjectBuilder::Image>(b.build());
    t->mine = VHmiFile::fromMemory(t->image->bytes().data(), t->image->size());
    if (t->mine == nullptr) {
      err = "cannot open the font project";
      return false;
    }
    // The old pointer is saved before the switch, and the switch comes before initFontTab, which
    // fills the metrics table from the project in pfile.
    t->oldPfile = pfile;
    pfile = t->mine;
    const uint32_t tab = t->image->offsetOf(ProjectBuilder::Part::StrLibTable);
    // The table starts with a 32-bit count, followed by 4-byte offsets: entry 3 lies at tab + 4 +
    // 12. The count is capped at kStrLibSlots so that the loop stays inside str_lib_offset.
    const uint32_t n = std::min<uint32_t>(t->image->u32At(tab), kStrLibSlots);
    for (uint32_t i = 0; i < n; ++i) str_lib_offset[i] = t->image->u32At(tab + 4 + 4 * uint64_t{i});
    str_lib_count = static_cast<int>(n);
    VFont::initFontTab();
    // Handed over before the loader is started, so the project and directory are in place while it
    // runs. If loading fails, run drops text_ on its error path.
    text_ = std::move(t);
    if (ttf) {
      if (!StartTtfLoader() || !VTtfInfo::Instance()->waitLoaded(20000) || !VTtfInfo::Instance()->ready()) {
        err = "the TrueType fonts did not load";
        return false;
      }
    }
    return true;
  }
  if (!text_) {
    err = cmd + " needs fonts first";
    return false;
  }
  VFont& f = text_->font;
  if (cmd == "font") {
    // A font line that leaves out the number or style sets them to 0; it does not keep the earlier
    // values.
    long long size, number = 0, style = 0;
    uint32_t c;
    if (!l.num(-32768, 32767, size, "size", err) || !l.colour(c, err)) return false;
    // The top byte of the colour word is needed for the TrueType number below, so a colour must
    // fit in the lower 24 bits.
    if (c > 0xFFFFFF) {
      err = "colour above 24 bits";
      return false;
    }
    if (l.more() && !l.num(0, 255, number, "TrueType number", err)) return false;
    if (l.more() && !l.num(0, 255, style, "style", err)) return false;
    if (!l.done(err)) return false;
    f.size = static_cast<int16_t>(size);
    // The number goes into bits 24..31: font 3 with colour 0xF800 gives 0x0300F800.
    f.color = VColor(static_cast<uint32_t>(number) << 24 | c);
    f.style = static_cast<uint8_t>(style);
    return true;
  }
  if (cmd == "alpha") {
    std::string name;
    if (!l.word(name, "name", err) || !l.done(err)) return false;
    // Tested before the lookup, so a memory that is itself named off cannot be chosen here.
    if (name == "off") {
      drawObj.alphaTarget = nullptr;
      return true;
    }
    VMemory* m = find(name, err);
    if (m == nullptr) return false;
    if (m->depth() != 8) {
      err = "the alpha memory must be 8-bit";
      return false;
    }
    m->setAalpha();
    drawObj.alphaTarget = m;
    return true;
  }
  if (!target_) {
    err = cmd + " needs a target memory (memory NAME W H DEPTH first)";
    return false;
  }
  int x, y, w, h;
  long long align, grid = 0;
  if (!l.coord(x, "x", err) || !l.coord(y, "y", err) || !l.coord(w, "w", err) || !l.coord(h, "h", err) ||
      !l.num(0, 255, align, "align", err))
    return false;
  if (cmd == "gbtext" && !l.num(0, 1, grid, "grid", err)) return false;
  std::vector<uint16_t> units;
  // l.next now stands behind the last number read, one word further for gbtext because of GRID, so
  // it is also the count of words to skip in raw.
  if (!quoted(l.raw, l.next, cmd == "utext", units, err)) return false;
  f.align = static_cast<uint8_t>(align);
  const VRect r(x, y, w, h);
  // Counts units, including zeros written as escapes, so a string may contain them.
  const int n = static_cast<int>(units.size());
  if (cmd == "utext") {
    if (f.isTtf())
      dispOneLineTtfStr(drawObj, units.data(), f, r, n);
    else
      dispOneLineUnicodeStr(drawObj, units.data(), f, r, n, 0);
    return true;
  }
  std::vector<uint8_t> bytes(units.begin(), units.end());
  // The added zero ends the buffer but is not part of n: "abc" passes 4 bytes with a length of 3.
  bytes.push_back(0);
  // text treats each byte as one glyph; for gbtext GRID chooses between kTextGrid and no flag.
  dispOneLineString(drawObj, bytes.data(), f, r, n, cmd == "text" ? kTextSingleByte : (grid != 0 ? kTextGrid : 0));
  return true;
}

}  // namespace testkit
