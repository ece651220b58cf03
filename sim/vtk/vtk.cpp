// VTK time series of the block state: XML files in the VTK "ascii" format, written by hand.
#include "sim/vtk/vtk.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "textio/failure.h"

namespace permsim {

namespace {

// Values per text line inside a data array.
constexpr int kPerLine = 9;

// Text of a file being built: kept whole (vtk_blocks, vtk_wells), or passed to the file being
// written whenever a megabyte has gathered, so that a large grid needs no file-sized buffer.
struct Out {
  std::string text;
  // Stays -1 for text kept in memory, and line_done then never writes. create_file opens and
  // closes the descriptor; Out itself has no destructor that would.
  int fd = -1;
  std::string name;
  Out& operator+=(const std::string& s) {
    text += s;
    return *this;
  }
  Out& operator+=(const char* s) {
    text += s;
    return *this;
  }
  Out& operator+=(char c) {
    text += c;
    return *this;
  }
  // Takes a range because std::to_chars in the put functions does not end its text with a 0.
  void append(const char* from, const char* to) { text.append(from, to); }
  // Called only at line ends, so the buffer may pass 1,048,576 bytes by part of a line. What is
  // left below that size waits for the final flush in create_file.
  void line_done() {
    if (fd >= 0 && text.size() >= (size_t(1) << 20)) flush();
  }
  // One write may take only part of the text: if 600 of 1000 bytes go out, the next call starts at
  // byte 600. The text is cleared only after all of it is written.
  void flush() {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
      if (w < 0 && errno == EINTR) continue;
      // A result of 0 counts as a failure too, since repeating it could loop without end.
      if (w <= 0) throw textio::Failure("cannot write file", name, kVtkUnit);
      done += size_t(w);
    }
    text.clear();
  }
};

// The shortest decimal text that reads back as the same single-precision value.
void put(Out& out, float v) {
  // The float overload matters: 0.1f comes out as 0.1, while the same value widened to double
  // would give 0.10000000149011612. The buffer holds the longest shortest-form float, so the error
  // code needs no check.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
void put(Out& out, double v) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
// Callers with an int32_t cast it to long first, because a plain int would fit the float, double
// and long overloads equally well and not compile.
void put(Out& out, long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Text of an XML attribute value.
std::string escaped(const std::string& s) {
  // Builds a new string one character at a time, so the & of an entity just added is not escaped
  // again. An apostrophe may stay, as the attributes here stand in double quotes.
  std::string e;
  for (char c : s) {
    switch (c) {
      case '&': e += "&amp;"; break;
      case '<': e += "&lt;"; break;
      case '>': e += "&gt;"; break;
      case '"': e += "&quot;"; break;
      default: e += c;
    }
  }
  return e;
}

// One data array: a header, the values kPerLine to a line, the end tag.
template <class Each>
void data_array(Out& out, const char* type, const std::string& name, int components, long count,
                Each each) {
  // Calls each(n) for n = 0 .. count - 1 in order; each puts out one tuple without blanks around
  // it. With several components, kPerLine counts tuples, so points get 27 numbers a line. A count
  // of 0 gives an empty array.
  out += "        <DataArray type=\"";
  out += type;
  out += "\"";
  if (!name.empty()) out += " Name=\"" + escaped(name) + "\"";
  if (components > 1) out += " NumberOfComponents=\"" + std::to_string(components) + "\"";
  out += " format=\"ascii\">\n";
  for (long n = 0; n < count; ++n) {
    out += (n % kPerLine == 0) ? "          " : " ";
    each(n);
    // The second condition ends a short last line: 12 values make a line of 9 and a line of 3.
    if (n % kPerLine == kPerLine - 1 || n == count - 1) {
      out += '\n';
      out.line_done();
    }
  }
  out += "        </DataArray>\n";
}

// A block array of the store, I fastest, then J, then K (the cells' order).
void block_array(Out& out, const State& S, const std::string& name, const F3& a, int kofs = 0) {
  // Widened to long before multiplying, so that the cell count of a large grid is not computed in
  // int.
  const long n = long(S.II) * S.JJ * S.KK;
  data_array(out, "Float32", name, 1, n, [&](long c) {
    // Undoes the cell order. In a 3 x 2 x 2 grid, c = 7 gives I = 7 % 3 + 1 = 2, J = 7 / 3 % 2 + 1
    // = 1 and K = 7 / 6 + 1 = 2. The store's indices start at 1, the cell numbers at 0.
    const int I = int(c % S.II) + 1, J = int(c / S.II % S.JJ) + 1, K = int(c / (long(S.II) * S.JJ)) + 1;
    put(out, a(I, J, K + kofs));
  });
}

// Shared by the block and well files, so both carry the same time and step for one output.
void field_data(Out& out, float days, int32_t step) {
  out += "    <FieldData>\n";
  out += "      <DataArray type=\"Float64\" Name=\"TimeValue\" NumberOfTuples=\"1\" format=\"ascii\">";
  put(out, days);
  out += "</DataArray>\n";
  out += "      <DataArray type=\"Int32\" Name=\"STEP\" NumberOfTuples=\"1\" format=\"ascii\">";
  put(out, long(step));
  out += "</DataArray>\n";
  out += "    </FieldData>\n";
}

// Corners of block (I,J,K) as the deck places it: x from the sum of the DX of the blocks before it
// in its row, y from the DY before it in its column, z from its midpoint depth and thickness.
struct Box {
  double x0, x1, y0, y1, ztop, zbot;  // z up: the top has the larger z
};
// Each block is placed on its own sums, so neighbours in different rows or layers need not share
// faces. The indices start at 1. The sums are kept in double although the sizes are added one by
// one.
Box box_of(const State& S, int I, int J, int K) {
  Box b{};
  // The start is 0 from b{}. For row sizes 201, 202, 203, block 3 gets x0 = 403 and, below, x1 =
  // 606.
  for (int i = 1; i < I; ++i) b.x0 += S.DX(i, J, K);
  for (int j = 1; j < J; ++j) b.y0 += S.DY(I, j, K);
  b.x1 = b.x0 + S.DX(I, J, K);
  b.y1 = b.y0 + S.DY(I, J, K);
  // ELEV is a depth, growing downwards, hence the sign change below: a midpoint of 1030 with a
  // thickness of 20 gives ztop = -1020 and zbot = -1040.
  const double mid = S.ELEV(I, J, K), half = 0.5 * double(S.DZ(I, J, K));
  b.ztop = -(mid - half);
  b.zbot = -(mid + half);
  return b;
}

// Creates the file new and writes into it what fill puts out.
template <class Fill>
void create_file(const std::string& name, Fill fill) {
  Out out;
  out.name = name;
  // O_EXCL makes the check for an existing file and its creation one step, so earlier results are
  // never overwritten.
  out.fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out.fd < 0) throw textio::Failure(errno == EEXIST ? "file already exists" : "cannot create file", name, kVtkUnit);
  try {
    fill(out);
    // Writes the remainder that line_done left in the buffer; without it a file under a megabyte
    // would stay empty.
    out.flush();
  } catch (...) {
    ::close(out.fd);
    throw;
  }
  // The result of close is checked because a write error may show up only here.
  if (::close(out.fd) != 0) throw textio::Failure("cannot write file", name, kVtkUnit);
}

// Flushed after each piece, so the entries of finished times reach the file while the run goes on.
// The stream must be open; VTKSTEP checks this before it calls.
void pvd_put(State& S, const std::string& text) {
  std::FILE* f = S.vtk.pvd.get();
  if (std::fputs(text.c_str(), f) < 0 || std::fflush(f) != 0)
    throw textio::Failure("cannot write file", S.vtk.base + ".pvd", kVtkUnit);
}

// Pads the number to at least four digits: time 1 gives _0001, and 12345 gives _12345 without
// being cut.
std::string file_of(const std::string& base, int32_t time, const char* tail) {
  char num[16];
  std::snprintf(num, sizeof num, "_%04d", static_cast<int>(time));
  return base + num + tail;
}

// The name of a file without the folders before it (the collection names its files relative to itself).
std::string leaf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The order must follow the component order of CONC, since write_blocks uses the same index for
// the name and for the layers.
const char* const kConcNames[kComponents] = {"CHROMATE", "THIOUREA", "CHROMIUM", "POLYMER", "GEL"};

}  // namespace

std::string vtk_base_of(const std::string& main_report_name) {
  const size_t dot = main_report_name.rfind('.');
  const size_t slash = main_report_name.rfind('/');
  // A dot counts as the start of an extension only after at least one character of the file name.
  // In "x.d/RUN" the dot (1) lies before the slash (3), and in "out/.OUT" it follows the slash
  // directly; both names are returned whole.
  if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot < slash + 2)) return main_report_name;
  return main_report_name.substr(0, dot);
}

namespace {

void write_blocks(Out& out, const State& S, float days, int32_t step) {
  const long n = long(S.II) * S.JJ * S.KK;
  out += "<?xml version=\"1.0\"?>\n";
  out += "<VTKFile type=\"UnstructuredGrid\" version=\"0.1\" byte_order=\"LittleEndian\">\n";
  out += "  <UnstructuredGrid>\n";
  field_data(out, days, step);
  // Blocks share no points, as neighbours may differ in size and depth, so there are exactly 8
  // points for each cell.
  out += "    <Piece NumberOfPoints=\"" + std::to_string(8 * n) + "\" NumberOfCells=\"" + std::to_string(n) + "\">\n";
  out += "      <Points>\n";
  // Eight corners per block, bottom face first (counter-clockwise seen from above), then the top.
  std::vector<Box> boxes;
  // The boxes are worked out once per block, in cell order, because box_of sums over a row and a
  // column and would otherwise run for each of the eight corners.
  boxes.reserve(size_t(n));
  for (int K = 1; K <= S.KK; ++K)
    for (int J = 1; J <= S.JJ; ++J)
      for (int I = 1; I <= S.II; ++I) boxes.push_back(box_of(S, I, J, K));
  data_array(out, "Float64", "Points", 3, 8 * n, [&](long p) {
    const Box& b = boxes[size_t(p / 8)];
    const int c = int(p % 8);
    // Corners 0 to 3 run (x0,y0), (x1,y0), (x1,y1), (x0,y1), and 4 to 7 repeat them on top. This
    // is the order VTK expects of a hexahedron; changing it would twist the cells.
    const bool east = c == 1 || c == 2 || c == 5 || c == 6, north = c == 2 || c == 3 || c == 6 || c == 7;
    put(out, east ? b.x1 : b.x0);
    out += ' ';
    put(out, north ? b.y1 : b.y0);
    out += ' ';
    put(out, c < 4 ? b.zbot : b.ztop);
  });
  out += "      </Points>\n";
  out += "      <Cells>\n";
  data_array(out, "Int64", "connectivity", 1, 8 * n, [&](long p) { put(out, p); });
  // An offset is the end of a cell's points in the connectivity: 8, 16, 24 and so on.
  data_array(out, "Int64", "offsets", 1, n, [&](long c) { put(out, 8 * (c + 1)); });
  data_array(out, "UInt8", "types", 1, n, [&](long) { out += "12"; });  // hexahedron
  out += "      </Cells>\n";
  out += "      <CellData Scalars=\"P\">\n";
  block_array(out, S, "P", S.P);
  block_array(out, S, "SO", S.SO);
  block_array(out, S, "SW", S.SW);
  block_array(out, S, "SG", S.SG);
  block_array(out, S, "PBUB", S.PBUB);
  if (S.driver.chemical_section_read) {
    // Component c takes the KK layers after c * KK in the third index: with KK = 2, GEL (c = 4) in
    // layer 2 is read at 10.
    for (int c = 0; c < kComponents; ++c) block_array(out, S, kConcNames[c], S.CONC, c * S.KK);
    block_array(out, S, "RRF", S.RRF);
    block_array(out, S, "DMUW", S.DMUW);
  }
  // PHI comes from the copy made by VTKOPEN, not from the store now. It is left out when that copy
  // does not match the grid, as when vtk_blocks is called without VTKOPEN.
  if (S.vtk.porosity.size() == size_t(n))
    data_array(out, "Float32", "PHI", 1, n, [&](long c) { put(out, S.vtk.porosity[size_t(c)]); });
  block_array(out, S, "KX", S.KX);
  block_array(out, S, "KY", S.KY);
  block_array(out, S, "KZ", S.KZ);
  block_array(out, S, "DEPTH", S.ELEV);
  data_array(out, "Int32", "I", 1, n, [&](long c) { put(out, c % S.II + 1); });
  data_array(out, "Int32", "J", 1, n, [&](long c) { put(out, c / S.II % S.JJ + 1); });
  data_array(out, "Int32", "K", 1, n, [&](long c) { put(out, c / (long(S.II) * S.JJ) + 1); });
  out += "      </CellData>\n";
  out += "    </Piece>\n";
  out += "  </UnstructuredGrid>\n";
  out += "</VTKFile>\n";
}

void write_wells(Out& out, const State& S, float days, int32_t step) {
  // Each well with completions: a line from the top to the bottom of each completed block in
  // turn, through the middle of the block's column.
  struct Line {
    int32_t well;
    std::vector<std::array<double, 3>> points;
  };
  std::vector<Line> lines;
  for (int32_t w = 1; w <= S.NWELL; ++w) {
    // Wells without completed layers are skipped, so a line's position is not its well number;
    // Line keeps the number for the arrays below.
    if (S.NLAYW(w) <= 0) continue;
    Line l{w, {}};
    for (int32_t L = 0; L < S.NLAYW(w); ++L) {
      const Box b = box_of(S, S.IWELL(w), S.JWELL(w), S.KWELL(w) + L);
      const double x = 0.5 * (b.x0 + b.x1), y = 0.5 * (b.y0 + b.y1);
      l.points.push_back({x, y, b.ztop});
      l.points.push_back({x, y, b.zbot});
    }
    lines.push_back(std::move(l));
  }
  // Counted ahead because the Piece header states the number of points before they are written.
  long npoints = 0;
  for (const Line& l : lines) npoints += long(l.points.size());
  out += "<?xml version=\"1.0\"?>\n";
  out += "<VTKFile type=\"PolyData\" version=\"0.1\" byte_order=\"LittleEndian\">\n";
  out += "  <PolyData>\n";
  field_data(out, days, step);
  out += "    <Piece NumberOfPoints=\"" + std::to_string(npoints) + "\" NumberOfVerts=\"0\" NumberOfLines=\"" +
         std::to_string(lines.size()) + "\" NumberOfStrips=\"0\" NumberOfPolys=\"0\">\n";
  out += "      <Points>\n";
  std::vector<std::array<double, 3>> all;
  for (const Line& l : lines) all.insert(all.end(), l.points.begin(), l.points.end());
  data_array(out, "Float64", "Points", 3, npoints, [&](long p) {
    put(out, all[size_t(p)][0]);
    out += ' ';
    put(out, all[size_t(p)][1]);
    out += ' ';
    put(out, all[size_t(p)][2]);
  });
  out += "      </Points>\n";
  out += "      <Lines>\n";
  data_array(out, "Int64", "connectivity", 1, npoints, [&](long p) { put(out, p); });
  long end = 0;
  std::vector<long> ends;
  // Running totals: wells with 2 and 1 completed blocks have 4 and 2 points, giving the offsets 4
  // and 6.
  for (const Line& l : lines) ends.push_back(end += long(l.points.size()));
  data_array(out, "Int64", "offsets", 1, long(ends.size()), [&](long c) { put(out, ends[size_t(c)]); });
  out += "      </Lines>\n";
  out += "      <CellData>\n";
  // Names as text: the characters' codes, each name ended by a 0.
  out += "        <Array type=\"String\" Name=\"NAME\" format=\"ascii\">\n";
  for (const Line& l : lines) {
    // A copy, so dropping the trailing blanks leaves the store's name as it is.
    std::string name = S.WELLID(l.well);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    out += "         ";
    // Read as unsigned char so that codes above 127 do not turn negative. Written as numbers,
    // characters such as < need no escaping.
    for (unsigned char ch : name) {
      out += ' ';
      put(out, long(ch));
    }
    out += " 0\n";
    out.line_done();
  }
  out += "        </Array>\n";
  data_array(out, "Int32", "WELL", 1, long(lines.size()), [&](long c) { put(out, long(lines[size_t(c)].well)); });
  data_array(out, "Int32", "KIND", 1, long(lines.size()),
             [&](long c) { put(out, long(S.WKIND(lines[size_t(c)].well))); });
  out += "      </CellData>\n";
  out += "    </Piece>\n";
  out += "  </PolyData>\n";
  out += "</VTKFile>\n";
}

}  // namespace

// Uses the same writer as VTKSTEP with no descriptor set, so the text equals the file's content
// byte for byte.
std::string vtk_blocks(const State& S, float days, int32_t step) {
  Out out;
  write_blocks(out, S, days, step);
  return out.text;
}

std::string vtk_wells(const State& S, float days, int32_t step) {
  Out out;
  write_wells(out, S, days, step);
  return out.text;
}

void VTKOPEN(State& S, const std::string& base) {
  S.vtk.on = true;
  S.vtk.base = base;
  S.vtk.times = 0;
  S.vtk.porosity.clear();
  for (int K = 1; K <= S.KK; ++K)
    for (int J = 1; J <= S.JJ; ++J)
      for (int I = 1; I <= S.II; ++I) S.vtk.porosity.push_back(S.PHI(I, J, K));
  const std::string name = base + ".pvd";
  // Opened by descriptor for the sake of O_EXCL, then wrapped in a stream that S.vtk.pvd owns.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw textio::Failure(errno == EEXIST ? "file already exists" : "cannot create file", name, kVtkUnit);
  S.vtk.pvd.reset(::fdopen(fd, "w"));
  if (!S.vtk.pvd) {
    ::close(fd);
    throw textio::Failure("cannot create file", name, kVtkUnit);
  }
  // Leaves the Collection element open; VTKSTEP adds entries to it and VTKCLOSE writes the end
  // tags.
  pvd_put(S,
          "<?xml version=\"1.0\"?>\n"
          "<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
          "  <Collection>\n");
}

// Both files are finished before their entry is added, so a failure in either leaves the
// collection without that time. Files are numbered by the count of output times, not by step.
void VTKSTEP(State& S, float days, int32_t step) {
  if (!S.vtk.on || !S.vtk.pvd) return;
  const std::string blocks = file_of(S.vtk.base, S.vtk.times, ".vtu");
  const std::string wells = file_of(S.vtk.base, S.vtk.times, "_wells.vtp");
  create_file(blocks, [&](Out& out) { write_blocks(out, S, days, step); });
  create_file(wells, [&](Out& out) { write_wells(out, S, days, step); });
  Out entry;
  for (int part = 0; part < 2; ++part) {
    entry += "    <DataSet timestep=\"";
    put(entry, days);
    entry += "\" group=\"\" part=\"" + std::to_string(part) + "\" file=\"" + escaped(leaf(part ? wells : blocks)) +
             "\"/>\n";
  }
  pvd_put(S, entry.text);
  // Raised last, once the files and the entry are written.
  ++S.vtk.times;
}

void VTKCLOSE(State& S) {
  if (!S.vtk.pvd) return;
  const std::string name = S.vtk.base + ".pvd";
  // Released from its owner so that the result of fclose can be checked here. The pointer is then
  // null, which makes a second VTKCLOSE or a later VTKSTEP do nothing.
  std::FILE* f = S.vtk.pvd.release();
  const bool ok = std::fputs("  </Collection>\n</VTKFile>\n", f) >= 0;
  // fclose stands first in the condition, so the stream is closed even when the end tags could not
  // be written.
  if (std::fclose(f) != 0 || !ok) throw textio::Failure("cannot write file", name, kVtkUnit);
}

}  // namespace permsim
