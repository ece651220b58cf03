// VTK time series of the block state: XML files of VTK, written by hand, their arrays either
// appended raw binary data compressed with zlib (the default) or ASCII text.
#include "sim/vtk/vtk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "textio/failure.h"

namespace permsim {

namespace {

static_assert(std::endian::native == std::endian::little, "the files say byte_order=\"LittleEndian\"");

// Values per text line inside an ASCII data array.
constexpr int kPerLine = 9;
// Bytes of an array compressed as one zlib block (the last block of an array may be shorter).
constexpr size_t kBlockBytes = size_t(1) << 16;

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

// The shortest decimal text that reads back as the same value.
template <class T>
void put(Out& out, T v) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
void put(Out& out, uint8_t v) { put(out, int(v)); }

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

template <class T> constexpr const char* vtk_type();
template <> constexpr const char* vtk_type<float>() { return "Float32"; }
template <> constexpr const char* vtk_type<int32_t>() { return "Int32"; }
template <> constexpr const char* vtk_type<uint8_t>() { return "UInt8"; }

// The arrays of one file: in ASCII inside their DataArray elements, in binary gathered after the
// elements as the file's appended data, each array compressed in blocks of kBlockBytes after a
// header of UInt64 words: the number of blocks, the bytes of a block, the bytes of the last
// block when it is shorter (else 0), and each block's compressed bytes.
class Arrays {
 public:
  Arrays(Out& out, bool ascii) : out_(out), ascii_(ascii) {}

  // The attributes the VTKFile element needs for the arrays.
  const char* file_attributes() const {
    return ascii_ ? "" : " header_type=\"UInt64\" compressor=\"vtkZLibDataCompressor\"";
  }

  template <class T>
  void add(const std::string& name, const std::vector<T>& v, int components = 1) {
    out_ += "        <DataArray type=\"";
    out_ += vtk_type<T>();
    out_ += "\" Name=\"" + escaped(name) + "\"";
    if (components > 1) out_ += " NumberOfComponents=\"" + std::to_string(components) + "\"";
    if (!ascii_ && !v.empty()) {
      out_ += " format=\"appended\" offset=\"" + std::to_string(appended_.size()) + "\"/>\n";
      pack(appended_, reinterpret_cast<const unsigned char*>(v.data()), v.size() * sizeof(T), Z_BEST_SPEED);
      return;
    }
    out_ += " format=\"ascii\">\n";
    for (size_t n = 0; n < v.size(); ++n) {
      out_ += (n % kPerLine == 0) ? "          " : " ";
      put(out_, v[n]);
      if (n % kPerLine == kPerLine - 1 || n + 1 == v.size()) {
        out_ += '\n';
        out_.line_done();
      }
    }
    out_ += "        </DataArray>\n";
  }

  // An array packed before (packed()) for a binary file.
  void add_packed(const char* type, const std::string& name, int components, const std::string& bytes) {
    out_ += std::string("        <DataArray type=\"") + type + "\" Name=\"" + escaped(name) + "\"";
    if (components > 1) out_ += " NumberOfComponents=\"" + std::to_string(components) + "\"";
    out_ += " format=\"appended\" offset=\"" + std::to_string(appended_.size()) + "\"/>\n";
    appended_ += bytes;
  }

  // The bytes of an array as the appended data of a binary file holds it.
  template <class T>
  static std::string packed(const std::vector<T>& v, int level) {
    std::string bytes;
    pack(bytes, reinterpret_cast<const unsigned char*>(v.data()), v.size() * sizeof(T), level);
    return bytes;
  }

  // The appended data, if any, and the end of the file.
  void finish() {
    if (!appended_.empty()) {
      out_ += "  <AppendedData encoding=\"raw\">\n   _";
      out_ += appended_;
      out_ += "\n  </AppendedData>\n";
    }
    out_ += "</VTKFile>\n";
  }

 private:
  static void word(std::string& to, uint64_t w, size_t at) { std::memcpy(to.data() + at, &w, sizeof w); }

  static void pack(std::string& to, const unsigned char* data, size_t bytes, int level) {
    const size_t blocks = (bytes + kBlockBytes - 1) / kBlockBytes;
    const size_t head = to.size();
    to.resize(head + (3 + blocks) * sizeof(uint64_t));
    word(to, blocks, head);
    word(to, kBlockBytes, head + 8);
    word(to, bytes % kBlockBytes, head + 16);
    for (size_t b = 0; b < blocks; ++b) {
      const size_t from = b * kBlockBytes, size = std::min(kBlockBytes, bytes - from);
      uLongf packed = compressBound(uLong(size));
      const size_t at = to.size();
      to.resize(at + packed);
      if (::compress2(reinterpret_cast<Bytef*>(to.data() + at), &packed, data + from, uLong(size), level) != Z_OK)
        throw std::bad_alloc();
      to.resize(at + packed);
      word(to, packed, head + (3 + b) * sizeof(uint64_t));
    }
  }

  Out& out_;
  bool ascii_;
  std::string appended_;
};

void field_data(Out& out, float days, int32_t step) {
  out += "    <FieldData>\n";
  out += "      <DataArray type=\"Float64\" Name=\"TimeValue\" NumberOfTuples=\"1\" format=\"ascii\">";
  put(out, days);
  out += "</DataArray>\n";
  out += "      <DataArray type=\"Int32\" Name=\"STEP\" NumberOfTuples=\"1\" format=\"ascii\">";
  put(out, step);
  out += "</DataArray>\n";
  out += "    </FieldData>\n";
}

// Corners of a block as the deck places it: x from the sum of the DX of the blocks before it in
// its row, y from the DY before it in its column, z from its midpoint depth and thickness.
struct Box {
  double x0, x1, y0, y1, ztop, zbot;  // z up: the top has the larger z
};

// The boxes of every block in cell order (I fastest, then J, then K), in one pass: the sums
// along each row and each column run on from the block before.
std::vector<Box> boxes_of(const State& S) {
  std::vector<Box> boxes;
  boxes.reserve(size_t(S.II) * S.JJ * S.KK);
  std::vector<double> y(size_t(S.II) + 1);  // per column I, the DY of the rows before
  for (int K = 1; K <= S.KK; ++K) {
    std::fill(y.begin(), y.end(), 0.0);
    for (int J = 1; J <= S.JJ; ++J) {
      double x = 0;
      for (int I = 1; I <= S.II; ++I) {
        Box b{};
        b.x0 = x;
        b.x1 = x += S.DX(I, J, K);
        b.y0 = y[I];
        b.y1 = y[I] += S.DY(I, J, K);
        const double mid = S.ELEV(I, J, K), half = 0.5 * double(S.DZ(I, J, K));
        b.ztop = -(mid - half);
        b.zbot = -(mid + half);
        boxes.push_back(b);
      }
    }
  }
  return boxes;
}

size_t cell_of(const State& S, int I, int J, int K) {
  return (size_t(K - 1) * S.JJ + size_t(J - 1)) * S.II + size_t(I - 1);
}

// Corner c of a VTK hexahedron: the bottom face first, counter-clockwise seen from above
// (south-west, south-east, north-east, north-west), then the top face in the same order.
bool east_corner(int c) { return c == 1 || c == 2 || c == 5 || c == 6; }
bool north_corner(int c) { return c == 2 || c == 3 || c == 6 || c == 7; }
bool top_corner(int c) { return c >= 4; }

// The points of the blocks' corners, one point for a corner that blocks share (the same
// coordinates at the same node of the grid's lattice), and each block's eight point numbers.
struct Mesh {
  std::vector<float> xyz;          // x y z of each point
  std::vector<int32_t> corners;    // 8 per block in cell order, in the order above
};
Mesh mesh_of(const State& S, const std::vector<Box>& boxes) {
  Mesh m;
  m.corners.reserve(boxes.size() * 8);
  // Per node (i, j, k) of the lattice the first point placed there; next links the other points
  // placed at the same node (blocks that do not meet there, as where the layers dip).
  const size_t ni = size_t(S.II) + 1, nj = size_t(S.JJ) + 1;
  std::vector<int32_t> first(ni * nj * (size_t(S.KK) + 1), -1);
  std::vector<int32_t> next;
  size_t cell = 0;
  for (int K = 1; K <= S.KK; ++K)
    for (int J = 1; J <= S.JJ; ++J)
      for (int I = 1; I <= S.II; ++I, ++cell) {
        const Box& b = boxes[cell];
        for (int c = 0; c < 8; ++c) {
          const std::array<float, 3> p = {float(east_corner(c) ? b.x1 : b.x0), float(north_corner(c) ? b.y1 : b.y0),
                                          float(top_corner(c) ? b.ztop : b.zbot)};
          const size_t node = ((size_t(K) - top_corner(c)) * nj + size_t(J - 1 + north_corner(c))) * ni +
                              size_t(I - 1 + east_corner(c));
          int32_t id = first[node], last = -1;
          while (id >= 0 && std::memcmp(&m.xyz[size_t(id) * 3], p.data(), sizeof p) != 0) {
            last = id;
            id = next[size_t(id)];
          }
          if (id < 0) {
            id = int32_t(next.size());
            next.push_back(-1);
            m.xyz.insert(m.xyz.end(), p.begin(), p.end());
            (last < 0 ? first[node] : next[size_t(last)]) = id;
          }
          m.corners.push_back(id);
        }
      }
  return m;
}

// A block array of the store in cell order; kofs picks a component of the chemical arrays.
std::vector<float> cells(const State& S, const F3& a, int kofs = 0) {
  std::vector<float> v;
  v.reserve(size_t(S.II) * S.JJ * S.KK);
  for (int K = 1; K <= S.KK; ++K)
    for (int J = 1; J <= S.JJ; ++J)
      for (int I = 1; I <= S.II; ++I) v.push_back(a(I, J, K + kofs));
  return v;
}

// The block index of axis 0 (I), 1 (J) or 2 (K) of every cell.
std::vector<int32_t> indices(const State& S, int axis) {
  std::vector<int32_t> v;
  v.reserve(size_t(S.II) * S.JJ * S.KK);
  for (int K = 1; K <= S.KK; ++K)
    for (int J = 1; J <= S.JJ; ++J)
      for (int I = 1; I <= S.II; ++I) v.push_back(axis == 0 ? I : axis == 1 ? J : K);
  return v;
}

// The order must follow the component order of CONC, since write_blocks uses the same index for
// the name and for the layers.
const char* const kConcNames[kComponents] = {"CHROMATE", "THIOUREA", "CHROMIUM", "POLYMER", "GEL"};

// The cells' arrays of the blocks' file: connectivity, offsets, types.
std::vector<int32_t> offsets_of(size_t n) {
  std::vector<int32_t> offsets(n);
  for (size_t c = 0; c < n; ++c) offsets[c] = int32_t(8 * (c + 1));
  return offsets;
}
const uint8_t kHexahedron = 12;

void write_blocks(Out& out, const State& S, float days, int32_t step, bool ascii) {
  const size_t n = size_t(S.II) * S.JJ * S.KK;
  const bool packed = !ascii && S.vtk.points > 0;  // the corners as compressed when the series began
  const Mesh mesh = packed ? Mesh{} : mesh_of(S, boxes_of(S));
  const int64_t points = packed ? S.vtk.points : int64_t(mesh.xyz.size() / 3);
  Arrays arrays(out, ascii);
  out += "<?xml version=\"1.0\"?>\n";
  out += "<VTKFile type=\"UnstructuredGrid\" version=\"0.1\" byte_order=\"LittleEndian\"";
  out += arrays.file_attributes();
  out += ">\n";
  out += "  <UnstructuredGrid>\n";
  field_data(out, days, step);
  out += "    <Piece NumberOfPoints=\"" + std::to_string(points) + "\" NumberOfCells=\"" + std::to_string(n) + "\">\n";
  out += "      <Points>\n";
  if (packed)
    arrays.add_packed("Float32", "Points", 3, S.vtk.packed_mesh[0]);
  else
    arrays.add("Points", mesh.xyz, 3);
  out += "      </Points>\n";
  out += "      <Cells>\n";
  if (packed) {
    arrays.add_packed("Int32", "connectivity", 1, S.vtk.packed_mesh[1]);
    arrays.add_packed("Int32", "offsets", 1, S.vtk.packed_mesh[2]);
    arrays.add_packed("UInt8", "types", 1, S.vtk.packed_mesh[3]);
  } else {
    arrays.add("connectivity", mesh.corners);
    arrays.add("offsets", offsets_of(n));
    arrays.add("types", std::vector<uint8_t>(n, kHexahedron));
  }
  out += "      </Cells>\n";
  out += "      <CellData Scalars=\"P\">\n";
  arrays.add("P", cells(S, S.P));
  arrays.add("SO", cells(S, S.SO));
  arrays.add("SW", cells(S, S.SW));
  arrays.add("SG", cells(S, S.SG));
  arrays.add("PBUB", cells(S, S.PBUB));
  if (S.driver.chemical_section_read) {
    for (int c = 0; c < kComponents; ++c) arrays.add(kConcNames[c], cells(S, S.CONC, c * S.KK));
    arrays.add("RRF", cells(S, S.RRF));
    arrays.add("DMUW", cells(S, S.DMUW));
  }
  if (S.vtk.porosity.size() == n) arrays.add("PHI", S.vtk.porosity);
  arrays.add("KX", cells(S, S.KX));
  arrays.add("KY", cells(S, S.KY));
  arrays.add("KZ", cells(S, S.KZ));
  arrays.add("DEPTH", cells(S, S.ELEV));
  arrays.add("I", indices(S, 0));
  arrays.add("J", indices(S, 1));
  arrays.add("K", indices(S, 2));
  out += "      </CellData>\n";
  out += "    </Piece>\n";
  out += "  </UnstructuredGrid>\n";
  arrays.finish();
}

// The values of the wells' files, per well: a name and the value of well w. A new array is one
// more line in one of these tables.
struct WellInt {
  const char* name;
  int32_t (*of)(const State& S, int32_t w);
};
struct WellReal {
  const char* name;
  float (*of)(const State& S, int32_t w);
};

// A sum over the well's completions, top down, of what each gives (the well report's terms).
template <class Each>
float over_completions(const State& S, int32_t w, Each each) {
  float sum = 0;
  for (int32_t L = 0; L < S.NLAYW(w); ++L) sum = float(LD(sum) + each(S.KWELL(w) + L));
  return sum;
}
float rate(const State& S, int32_t w, const F3& q, float to) {
  return over_completions(S, w, [&](int32_t k) { return float(LD(q(S.IWELL(w), S.JWELL(w), k)) * to); });
}

const WellInt kWellInts[] = {
    {"WELL", [](const State&, int32_t w) { return w; }},
    {"KIND", [](const State& S, int32_t w) { return S.WKIND(w); }},
    // The control a well of a switching kind is on: 1 its rate, 2 its pressure limit (0 other kinds).
    {"CONTROL", [](const State& S, int32_t w) { return S.WCTRL(w); }},
};
const WellReal kWellReals[] = {
    {"QO", [](const State& S, int32_t w) { return rate(S, w, S.QOBLK, kCuFtToBbl); }},  // STB/D
    {"QW", [](const State& S, int32_t w) { return rate(S, w, S.QWBLK, kCuFtToBbl); }},  // STB/D
    {"QG", [](const State& S, int32_t w) { return rate(S, w, S.QGBLK, kScfToMscf); }},  // MCF/D
    // psia, of the top completion: the calculated one, or the specified one of a well that is
    // given its pressure (whose calculated pressure the well report prints as -1)
    {"BHP", [](const State& S, int32_t w) { return S.WKIND(w) < 0 ? S.BHFP(w, S.KWELL(w)) : S.BHFPR(w, S.KWELL(w)); }},
    {"CUMO", [](const State& S, int32_t w) { return over_completions(S, w, [&](int32_t k) { return S.CUMOC(w, k); }); }},
    {"CUMW", [](const State& S, int32_t w) { return over_completions(S, w, [&](int32_t k) { return S.CUMWC(w, k); }); }},
    {"CUMG", [](const State& S, int32_t w) { return over_completions(S, w, [&](int32_t k) { return S.CUMGC(w, k); }); }},
};

void write_wells(Out& out, const State& S, float days, int32_t step, bool ascii) {
  // Each well with completions: a line from the top to the bottom of each completed block in
  // turn, through the middle of the block's column.
  const std::vector<Box> boxes = boxes_of(S);
  std::vector<int32_t> wells, ends;
  std::vector<float> xyz;
  for (int32_t w = 1; w <= S.NWELL; ++w) {
    if (S.NLAYW(w) <= 0) continue;
    wells.push_back(w);
    for (int32_t L = 0; L < S.NLAYW(w); ++L) {
      const Box& b = boxes[cell_of(S, S.IWELL(w), S.JWELL(w), S.KWELL(w) + L)];
      const float x = float(0.5 * (b.x0 + b.x1)), y = float(0.5 * (b.y0 + b.y1));
      xyz.insert(xyz.end(), {x, y, float(b.ztop), x, y, float(b.zbot)});
    }
    ends.push_back(int32_t(xyz.size() / 3));
  }
  const size_t npoints = xyz.size() / 3;
  Arrays arrays(out, ascii);
  out += "<?xml version=\"1.0\"?>\n";
  out += "<VTKFile type=\"PolyData\" version=\"0.1\" byte_order=\"LittleEndian\"";
  out += arrays.file_attributes();
  out += ">\n";
  out += "  <PolyData>\n";
  field_data(out, days, step);
  out += "    <Piece NumberOfPoints=\"" + std::to_string(npoints) + "\" NumberOfVerts=\"0\" NumberOfLines=\"" +
         std::to_string(wells.size()) + "\" NumberOfStrips=\"0\" NumberOfPolys=\"0\">\n";
  out += "      <Points>\n";
  arrays.add("Points", xyz, 3);
  out += "      </Points>\n";
  out += "      <Lines>\n";
  std::vector<int32_t> connectivity(npoints);
  for (size_t p = 0; p < npoints; ++p) connectivity[p] = int32_t(p);
  arrays.add("connectivity", connectivity);
  arrays.add("offsets", ends);
  out += "      </Lines>\n";
  out += "      <CellData>\n";
  // Names as text: the characters' codes, each name ended by a 0.
  out += "        <Array type=\"String\" Name=\"NAME\" format=\"ascii\">\n";
  for (int32_t w : wells) {
    std::string name = S.WELLID(w);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    out += "         ";
    for (unsigned char ch : name) {
      out += ' ';
      put(out, int(ch));
    }
    out += " 0\n";
    out.line_done();
  }
  out += "        </Array>\n";
  for (const WellInt& a : kWellInts) {
    std::vector<int32_t> v;
    for (int32_t w : wells) v.push_back(a.of(S, w));
    arrays.add(a.name, v);
  }
  for (const WellReal& a : kWellReals) {
    std::vector<float> v;
    for (int32_t w : wells) v.push_back(a.of(S, w));
    arrays.add(a.name, v);
  }
  out += "      </CellData>\n";
  out += "    </Piece>\n";
  out += "  </PolyData>\n";
  arrays.finish();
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
std::string folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// Whether a file of this name in the folder of the series would be one the series writes.
bool of_series(const std::string& name, const std::string& base_leaf) {
  if (name == base_leaf + ".pvd") return true;
  if (name.compare(0, base_leaf.size() + 1, base_leaf + "_") != 0) return false;
  const char* from = name.c_str() + base_leaf.size() + 1;
  const char* to = name.c_str() + name.size();
  int32_t time = -1;
  const auto r = std::from_chars(from, to, time);
  if (r.ec != std::errc() || time < 0) return false;
  return name == file_of(base_leaf, time, ".vtu") || name == file_of(base_leaf, time, "_wells.vtp");
}

// The files of the series must all be new: one in the folder already (a series of an earlier
// run) or a report of this run named like one is found before the first step.
void check_folder(const State& S, const std::string& base) {
  DIR* dir = ::opendir(folder(base).c_str());
  if (!dir) return;  // creating the collection gives the failure
  const std::string base_leaf = leaf(base);
  std::string found;
  while (const dirent* e = ::readdir(dir))
    if (of_series(e->d_name, base_leaf) && (found.empty() || std::string(e->d_name) < found)) found = e->d_name;
  ::closedir(dir);
  if (found.empty()) return;
  const std::string file = base.substr(0, base.size() - base_leaf.size()) + found;
  static const char* const kReports[3] = {"main", "summary", "chemical"};
  const textio::Report* reports[3] = {S.files.main.get(), S.files.summary.get(), S.files.chem.get()};
  for (int r = 0; r < 3; ++r)
    if (reports[r] && reports[r]->name() == file)
      throw textio::Failure(std::string("the ") + kReports[r] + " report is named like a file of the VTK series (" +
                                leaf(base) + ".pvd, " + leaf(base) + "_NNNN.vtu, " + leaf(base) +
                                "_NNNN_wells.vtp): name it otherwise",
                            file, kVtkUnit);
  throw textio::Failure("file already exists", file, kVtkUnit);
}

// Writes file name whole under a temporary name beside it, then renames it into place: over the
// file before when replace, else only where no file is (an existing one is "file already
// exists"). On any failure the temporary file is removed and name is as it was.
template <class Fill>
void publish(const std::string& name, bool replace, Fill fill) {
  const std::string temp = name + "." + std::to_string(::getpid()) + ".tmp";
  Out out;
  out.name = name;
  out.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out.fd < 0) throw textio::Failure("cannot create file", temp, kVtkUnit);
  try {
    fill(out);
    out.flush();
  } catch (...) {
    ::close(out.fd);
    ::unlink(temp.c_str());
    throw;
  }
  if (::close(out.fd) != 0) {
    ::unlink(temp.c_str());
    throw textio::Failure("cannot write file", name, kVtkUnit);
  }
  int done = replace ? ::rename(temp.c_str(), name.c_str())
                     : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
  if (done != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the exclusive rename: a new link fails as well where a file is.
    done = ::link(temp.c_str(), name.c_str());
  }
  const int why = errno;
  ::unlink(temp.c_str());  // after a link, or when the rename failed
  if (done != 0)
    throw textio::Failure(why == EEXIST ? "file already exists" : "cannot create file", name, kVtkUnit);
}

void write_collection(const State& S, bool replace) {
  publish(S.vtk.base + ".pvd", replace, [&](Out& out) {
    out += "<?xml version=\"1.0\"?>\n"
           "<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
           "  <Collection>\n";
    out += S.vtk.entries;
    out += "  </Collection>\n</VTKFile>\n";
  });
}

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

std::string vtk_blocks(const State& S, float days, int32_t step, bool ascii) {
  Out out;
  write_blocks(out, S, days, step, ascii);
  return out.text;
}

std::string vtk_wells(const State& S, float days, int32_t step, bool ascii) {
  Out out;
  write_wells(out, S, days, step, ascii);
  return out.text;
}

void VTKOPEN(State& S, const std::string& base, bool ascii, int32_t every) {
  check_folder(S, base);
  S.vtk.base = base;
  S.vtk.ascii = ascii;
  S.vtk.every = every > 0 ? every : 1;
  S.vtk.rows = 0;
  S.vtk.times = 0;
  S.vtk.entries.clear();
  S.vtk.porosity = cells(S, S.PHI);
  // The blocks do not move: their corners are found and compressed once.
  S.vtk.points = 0;
  if (!ascii) {
    const Mesh mesh = mesh_of(S, boxes_of(S));
    const size_t n = mesh.corners.size() / 8;
    S.vtk.packed_mesh[0] = Arrays::packed(mesh.xyz, Z_DEFAULT_COMPRESSION);
    S.vtk.packed_mesh[1] = Arrays::packed(mesh.corners, Z_DEFAULT_COMPRESSION);
    S.vtk.packed_mesh[2] = Arrays::packed(offsets_of(n), Z_DEFAULT_COMPRESSION);
    S.vtk.packed_mesh[3] = Arrays::packed(std::vector<uint8_t>(n, kHexahedron), Z_DEFAULT_COMPRESSION);
    S.vtk.points = int64_t(mesh.xyz.size() / 3);
  }
  write_collection(S, false);
  S.vtk.on = true;
}

void VTKSTEP(State& S, float days, int32_t step) {
  if (!S.vtk.on) return;
  if (step != 0 && ++S.vtk.rows % S.vtk.every != 0) return;
  const std::string blocks = file_of(S.vtk.base, S.vtk.times, ".vtu");
  const std::string wells = file_of(S.vtk.base, S.vtk.times, "_wells.vtp");
  publish(blocks, false, [&](Out& out) { write_blocks(out, S, days, step, S.vtk.ascii); });
  const std::string before = S.vtk.entries;
  bool wells_written = false;
  try {
    publish(wells, false, [&](Out& out) { write_wells(out, S, days, step, S.vtk.ascii); });
    wells_written = true;
    Out entry;
    for (int part = 0; part < 2; ++part) {
      entry += "    <DataSet timestep=\"";
      put(entry, days);
      entry += "\" group=\"\" part=\"" + std::to_string(part) + "\" file=\"" + escaped(leaf(part ? wells : blocks)) +
               "\"/>\n";
    }
    S.vtk.entries += entry.text;
    write_collection(S, true);
  } catch (...) {
    // The time is not in the collection: its files go.
    S.vtk.entries = before;
    ::unlink(blocks.c_str());
    if (wells_written) ::unlink(wells.c_str());
    throw;
  }
  ++S.vtk.times;
}

void VTKCLOSE(State& S) { S.vtk.on = false; }

}  // namespace permsim
