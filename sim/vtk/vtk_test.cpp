// The VTK writer's layout: block corners as the deck places the blocks, the arrays in cell order,
// the wells' lines and names, and the collection with its files created new.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/folder.h"
#include "sim/testing/test_support.h"
#include "sim/vtk/vtk.h"

namespace permsim {
namespace {

// The numbers of the array called name in the text of a VTK file.
std::vector<double> numbers(const std::string& text, const std::string& name) {
  const size_t at = text.find("Name=\"" + name + "\"");
  EXPECT_NE(at, std::string::npos) << name;
  if (at == std::string::npos) return {};
  const size_t from = text.find('>', at) + 1;
  const size_t to = text.find("</", from);
  std::istringstream in(text.substr(from, to - from));
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// The same as single-precision values (the files hold each value's shortest text).
std::vector<float> floats(const std::string& text, const std::string& name) {
  std::vector<float> v;
  for (double x : numbers(text, name)) v.push_back(float(x));
  return v;
}

// A 3 x 2 x 2 grid: DX varies by row, DY by column, the layers are 10 and 20 ft thick, and the
// top dips 5 ft per column.
std::unique_ptr<State> small_grid() {
  auto S = testing::grid_state(3, 2, 2);
  for (int K = 1; K <= 2; ++K)
    for (int J = 1; J <= 2; ++J)
      for (int I = 1; I <= 3; ++I) {
        S->DX(I, J, K) = 100.0f * J + I;  // row 1: 101 102 103, row 2: 201 202 203
        S->DY(I, J, K) = 50.0f + I;
        S->DZ(I, J, K) = K == 1 ? 10.0f : 20.0f;
        const float top = 1000.0f + 5.0f * (I - 1);
        S->ELEV(I, J, K) = K == 1 ? top + 5.0f : top + 20.0f;
        S->P(I, J, K) = 3000.0f + 100 * I + 10 * J + K + 0.125f;
        S->SW(I, J, K) = 0.2f + 0.01f * I;
        S->KX(I, J, K) = float(I * J * K);
      }
  return S;
}

TEST(Vtk, BlockCornersFollowEachBlocksOwnSizesAndDepth) {
  auto S = small_grid();
  const std::string t = vtk_blocks(*S, 12.5f, 7);
  const auto p = numbers(t, "Points");
  const auto ids = numbers(t, "connectivity");
  ASSERT_EQ(ids.size(), 96u);
  // Block (3,2,2) is cell 11: x from 201 + 202 (the blocks before it in row 2), y from the DY of
  // column 3 in row 1 (53), depth 1020 to 1040 (top of the column at 1010, layer 1 10 ft thick).
  auto corner = [&](int cell, int c, int axis) { return p[size_t(ids[size_t(cell * 8 + c)]) * 3 + size_t(axis)]; };
  const int cell = 11;
  EXPECT_EQ(corner(cell, 0, 0), 403.0);
  EXPECT_EQ(corner(cell, 1, 0), 606.0);
  EXPECT_EQ(corner(cell, 0, 1), 53.0);
  EXPECT_EQ(corner(cell, 3, 1), 106.0);
  EXPECT_EQ(corner(cell, 0, 2), -1040.0);  // bottom face first, z = -depth
  EXPECT_EQ(corner(cell, 4, 2), -1020.0);
  // Block (1,1,1): the top of the grid at 1000 ft.
  EXPECT_EQ(corner(0, 4, 2), -1000.0);
  EXPECT_EQ(corner(0, 0, 2), -1010.0);
  // Cell data in cell order, I fastest, values as stored.
  const auto P = numbers(t, "P");
  ASSERT_EQ(P.size(), 12u);
  EXPECT_EQ(float(P[0]), 3111.125f);
  EXPECT_EQ(float(P[11]), 3322.125f);
  EXPECT_EQ(float(numbers(t, "SW")[2]), 0.23f);
  EXPECT_EQ(numbers(t, "I"), (std::vector<double>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(numbers(t, "K")[6], 2.0);
  EXPECT_EQ(numbers(t, "DEPTH")[11], 1030.0);
  EXPECT_EQ(numbers(t, "TimeValue"), std::vector<double>{12.5});
  EXPECT_EQ(numbers(t, "STEP"), std::vector<double>{7});
  // The chemical arrays only with the chemical model.
  EXPECT_EQ(t.find("Name=\"RRF\""), std::string::npos);
  S->driver.chemical_section_read = true;
  S->CONC(2, 1, 4 * 2 + 2) = 0.5f;  // gel of block (2,1,2)
  const std::string c = vtk_blocks(*S, 12.5f, 7);
  EXPECT_EQ(numbers(c, "GEL")[7], 0.5);
  EXPECT_EQ(numbers(c, "RRF"), std::vector<double>(12, 1.0));
}

TEST(Vtk, WellsAreLinesThroughTheirCompletedBlocksWithTheirNames) {
  auto S = small_grid();
  S->size_wells(3);
  S->NWELL = 3;
  S->WELLID(1) = "INJ1 ";
  S->IWELL(1) = 1, S->JWELL(1) = 1, S->KWELL(1) = 1, S->NLAYW(1) = 2, S->WKIND(1) = 2;
  S->WELLID(2) = "SHUT ";  // no completion: not drawn
  S->IWELL(2) = 2, S->JWELL(2) = 1, S->KWELL(2) = 1, S->NLAYW(2) = 0, S->WKIND(2) = 1;
  S->WELLID(3) = "P<&>";
  S->IWELL(3) = 3, S->JWELL(3) = 2, S->KWELL(3) = 2, S->NLAYW(3) = 1, S->WKIND(3) = -11;
  const std::string t = vtk_wells(*S, 0.0f, 0);
  EXPECT_NE(t.find("NumberOfPoints=\"6\" NumberOfVerts=\"0\" NumberOfLines=\"2\""), std::string::npos) << t;
  const auto p = numbers(t, "Points");
  ASSERT_EQ(p.size(), 18u);
  EXPECT_EQ(p[0], 50.5);  // middle of block (1,1,1): x 0..101, y 0..51
  EXPECT_EQ(p[1], 25.5);
  EXPECT_EQ(p[2], -1000.0);
  EXPECT_EQ(p[11], -1030.0);  // bottom of (1,1,2)
  EXPECT_EQ(p[12], 504.5);    // middle of (3,2,2): 403 .. 606
  EXPECT_EQ(numbers(t, "offsets"), (std::vector<double>{4, 6}));
  EXPECT_EQ(numbers(t, "WELL"), (std::vector<double>{1, 3}));
  EXPECT_EQ(numbers(t, "KIND"), (std::vector<double>{2, -11}));
  // Names without their trailing blanks, as character codes each ended by 0.
  EXPECT_EQ(numbers(t, "NAME"), (std::vector<double>{'I', 'N', 'J', '1', 0, 'P', '<', '&', '>', 0}));
  // Rates, pressure and cumulatives of each well: the sums over its completions of the well
  // report's terms, top down.
  S->QWBLK(1, 1, 1) = -400.0f, S->QWBLK(1, 1, 2) = -200.0f;  // ft3/D
  S->QOBLK(3, 2, 2) = 100.0f, S->QGBLK(3, 2, 2) = 2500.0f;    // ft3/D, SCF/D
  // The pressure is the one the well report shows (BHFPR; of a kind-3 gas injector not BHFPC).
  S->BHFPR(1, 1) = 4000.0f, S->BHFPR(1, 2) = 4010.0f, S->BHFPR(3, 2) = -1.0f, S->BHFP(3, 2) = 1500.0f;
  S->CUMWC(1, 1) = -2.0f, S->CUMWC(1, 2) = -1.0f, S->CUMOC(3, 2) = 0.75f, S->CUMGC(3, 2) = 1.25f;
  const std::string q = vtk_wells(*S, 0.0f, 0);
  auto bbl = [](float ft3) { return float(LD(ft3) * kCuFtToBbl); };
  EXPECT_EQ(floats(q, "QW"), (std::vector<float>{float(LD(bbl(-400.0f)) + bbl(-200.0f)), 0}));
  EXPECT_EQ(floats(q, "QO"), (std::vector<float>{0, bbl(100.0f)}));
  EXPECT_EQ(floats(q, "QG"), (std::vector<float>{0, float(2500.0L * kScfToMscf)}));
  EXPECT_EQ(numbers(q, "BHP"), (std::vector<double>{4000, 1500}));
  EXPECT_EQ(numbers(q, "CUMW"), (std::vector<double>{-3, 0}));
  EXPECT_EQ(numbers(q, "CUMO"), (std::vector<double>{0, 0.75}));
  EXPECT_EQ(numbers(q, "CUMG"), (std::vector<double>{0, 1.25}));
}

// Each test in a scratch folder of its own, the current folder while it runs.
using VtkSeries = testing::InScratchFolder;

TEST_F(VtkSeries, CollectionListsEveryTimesFilesAndEndsWhenClosed) {
  auto S = small_grid();
  VTKOPEN(*S, vtk_base_of("RUN.OUT"));
  VTKSTEP(*S, 0.0f, 0);
  VTKSTEP(*S, 0.1f, 3);
  VTKCLOSE(*S);
  EXPECT_EQ(read("RUN.pvd"),
            "<?xml version=\"1.0\"?>\n"
            "<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
            "  <Collection>\n"
            "    <DataSet timestep=\"0\" group=\"\" part=\"0\" file=\"RUN_0000.vtu\"/>\n"
            "    <DataSet timestep=\"0\" group=\"\" part=\"1\" file=\"RUN_0000_wells.vtp\"/>\n"
            "    <DataSet timestep=\"0.1\" group=\"\" part=\"0\" file=\"RUN_0001.vtu\"/>\n"
            "    <DataSet timestep=\"0.1\" group=\"\" part=\"1\" file=\"RUN_0001_wells.vtp\"/>\n"
            "  </Collection>\n"
            "</VTKFile>\n");
  EXPECT_EQ(read("RUN_0001.vtu"), vtk_blocks(*S, 0.1f, 3, false));
  EXPECT_EQ(read("RUN_0001_wells.vtp"), vtk_wells(*S, 0.1f, 3, false));
  EXPECT_NE(read("RUN_0001.vtu").find("compressor=\"vtkZLibDataCompressor\""), std::string::npos);
  // No temporary file is left beside the series.
  for (const auto& e : std::filesystem::directory_iterator(".")) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST_F(VtkSeries, AsciiOnRequestAndEveryNthSummaryRow) {
  auto S = small_grid();
  VTKOPEN(*S, "RUN", true, 2);
  VTKSTEP(*S, 0.0f, 0);  // the initial state, always
  for (int row = 1; row <= 5; ++row) VTKSTEP(*S, float(row), row * 10);
  VTKCLOSE(*S);
  const std::string pvd = read("RUN.pvd");
  EXPECT_NE(pvd.find("timestep=\"2\" group=\"\" part=\"0\" file=\"RUN_0001.vtu\""), std::string::npos) << pvd;
  EXPECT_NE(pvd.find("timestep=\"4\" group=\"\" part=\"0\" file=\"RUN_0002.vtu\""), std::string::npos) << pvd;
  EXPECT_EQ(pvd.find("RUN_0003"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("RUN_0003.vtu"));
  EXPECT_EQ(read("RUN_0002.vtu"), vtk_blocks(*S, 4.0f, 40));
  EXPECT_EQ(read("RUN_0002.vtu").find("appended"), std::string::npos);
}

// The volume of a hexahedron from its eight corners in VTK's order (the sum of six tetrahedra
// along the diagonal 0-6): positive when the bottom face runs counter-clockwise seen from above
// and the top lies above it; a cell with two corners swapped has another volume or sign.
double hexahedron_volume(const std::vector<std::array<double, 3>>& v) {
  auto det = [](std::array<double, 3> a, std::array<double, 3> b, std::array<double, 3> c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  };
  auto sub = [](std::array<double, 3> a, std::array<double, 3> b) {
    return std::array<double, 3>{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  };
  const int tets[6][2] = {{1, 2}, {2, 3}, {3, 7}, {7, 4}, {4, 5}, {5, 1}};
  double vol = 0;
  for (const auto& t : tets) vol += det(sub(v[size_t(t[0])], v[0]), sub(v[size_t(t[1])], v[0]), sub(v[6], v[0])) / 6;
  return vol;
}

TEST(Vtk, EveryCellIsItsBlockWithItsCornersInHexahedronOrder) {
  // A twisted cell (two corner numbers swapped) would still cover the blocks' points: each corner
  // is checked against its block's extent, and each cell's volume against DX * DY * DZ.
  auto S = small_grid();
  const std::string t = vtk_blocks(*S, 0.0f, 0);
  const auto p = numbers(t, "Points");
  const auto ids = numbers(t, "connectivity");
  EXPECT_EQ(numbers(t, "offsets").back(), 96.0);
  EXPECT_EQ(numbers(t, "types"), std::vector<double>(12, 12.0));  // VTK_HEXAHEDRON
  ASSERT_EQ(ids.size(), 96u);
  size_t cell = 0;
  for (int K = 1; K <= 2; ++K)
    for (int J = 1; J <= 2; ++J)
      for (int I = 1; I <= 3; ++I, ++cell) {
        double x0 = 0, y0 = 0;
        for (int i = 1; i < I; ++i) x0 += S->DX(i, J, K);
        for (int j = 1; j < J; ++j) y0 += S->DY(I, j, K);
        const double x1 = x0 + S->DX(I, J, K), y1 = y0 + S->DY(I, J, K);
        const double top = -(S->ELEV(I, J, K) - S->DZ(I, J, K) / 2), bottom = top - S->DZ(I, J, K);
        std::vector<std::array<double, 3>> v;
        for (int c = 0; c < 8; ++c) {
          const size_t at = size_t(ids[cell * 8 + size_t(c)]) * 3;
          v.push_back({p[at], p[at + 1], p[at + 2]});
          const bool east = c == 1 || c == 2 || c == 5 || c == 6, north = c == 2 || c == 3 || c == 6 || c == 7;
          EXPECT_EQ(v.back()[0], east ? x1 : x0) << I << J << K << " corner " << c;
          EXPECT_EQ(v.back()[1], north ? y1 : y0) << I << J << K << " corner " << c;
          EXPECT_EQ(v.back()[2], c < 4 ? bottom : top) << I << J << K << " corner " << c;
        }
        EXPECT_DOUBLE_EQ(hexahedron_volume(v), double(S->DX(I, J, K)) * S->DY(I, J, K) * S->DZ(I, J, K));
      }
  // Corners the blocks share are one point: the bottom of (1,1,1) is the top of (1,1,2), and the
  // north-west corner of (1,1,1) the south-west one of (1,2,1); blocks (1,1,1) and (2,1,1) do not
  // meet (their tops differ by 5 ft), so their corners stay apart.
  EXPECT_LT(p.size() / 3, 96u);
  EXPECT_EQ(ids[0 * 8 + 0], ids[6 * 8 + 4]);
  EXPECT_EQ(ids[0 * 8 + 3], ids[3 * 8 + 0]);
  EXPECT_NE(ids[0 * 8 + 1], ids[1 * 8 + 0]);
}

TEST_F(VtkSeries, LargeGridIsWrittenInPiecesAsTheWholeText) {
  // 60 x 60 x 2 blocks: a block file of some megabytes, passed to the file a megabyte at a time.
  auto S = testing::grid_state(60, 60, 2);
  for (int K = 1; K <= 2; ++K)
    for (int J = 1; J <= 60; ++J)
      for (int I = 1; I <= 60; ++I) {
        S->DX(I, J, K) = S->DY(I, J, K) = 10.0f + 0.1f * I;
        S->DZ(I, J, K) = 5.0f;
        S->ELEV(I, J, K) = 1000.0f + 5.0f * K;
        S->P(I, J, K) = 2000.0f + 0.37f * float(I * J * K);
      }
  VTKOPEN(*S, "BIG", true);
  VTKSTEP(*S, 1.5f, 2);
  VTKCLOSE(*S);
  const std::string want = vtk_blocks(*S, 1.5f, 2);
  EXPECT_GT(want.size(), 1u << 20);
  EXPECT_TRUE(read("BIG_0000.vtu") == want);
}

TEST_F(VtkSeries, FilesOfTheSeriesAreNewAndFoundBeforeTheFirstStep) {
  auto S = small_grid();
  std::ofstream("RUN.pvd") << "kept\n";
  auto fails = [&](const char* what) {
    try {
      VTKOPEN(*S, "RUN");
      ADD_FAILURE() << "opened beside " << what;
      return std::string();
    } catch (const textio::Failure& f) {
      return std::string(f.what());
    }
  };
  EXPECT_EQ(fails("a collection"), "file already exists, FILE=RUN.pvd, UNIT=15");
  EXPECT_EQ(read("RUN.pvd"), "kept\n");
  std::filesystem::remove("RUN.pvd");
  // A file of an earlier series, whichever its time, before anything is written.
  std::ofstream("RUN_0007_wells.vtp") << "kept\n";
  std::ofstream("RUN_12345.vtu") << "kept\n";
  std::ofstream("RUN_00007.vtu") << "not a name of the series\n";
  std::ofstream("RUN_0001.vtu.77.tmp") << "not a name of the series\n";
  EXPECT_EQ(fails("an earlier series"), "file already exists, FILE=RUN_0007_wells.vtp, UNIT=15");
  EXPECT_FALSE(std::filesystem::exists("RUN.pvd"));
  std::filesystem::remove("RUN_0007_wells.vtp");
  EXPECT_EQ(fails("an earlier series"), "file already exists, FILE=RUN_12345.vtu, UNIT=15");
  std::filesystem::remove("RUN_12345.vtu");
  // A report of the run named like a file of the series.
  S->files.summary = std::make_unique<textio::Report>("RUN_0005.vtu", 14);
  EXPECT_EQ(fails("the summary report"),
            "the summary report is named like a file of the VTK series (RUN.pvd, RUN_NNNN.vtu, "
            "RUN_NNNN_wells.vtp): name it otherwise, FILE=RUN_0005.vtu, UNIT=15");
  S->files.summary->close();
  S->files.summary.reset();
  std::filesystem::remove("RUN_0005.vtu");

  // A file made while the run goes: that time fails, its files are removed, the collection
  // keeps the times before, whole.
  VTKOPEN(*S, "RUN");
  VTKSTEP(*S, 0.0f, 0);
  std::filesystem::create_directory("RUN_0001_wells.vtp");
  try {
    VTKSTEP(*S, 1.0f, 1);
    FAIL() << "an existing well file was overwritten";
  } catch (const textio::Failure& f) {
    EXPECT_STREQ(f.what(), "file already exists, FILE=RUN_0001_wells.vtp, UNIT=15");
  }
  VTKCLOSE(*S);
  EXPECT_FALSE(std::filesystem::exists("RUN_0001.vtu"));
  const std::string pvd = read("RUN.pvd");
  EXPECT_NE(pvd.find("RUN_0000.vtu"), std::string::npos);
  EXPECT_EQ(pvd.find("RUN_0001"), std::string::npos);
  EXPECT_NE(pvd.find("</VTKFile>"), std::string::npos);
  for (const auto& e : std::filesystem::directory_iterator("."))
    EXPECT_TRUE(e.path().extension() != ".tmp" || e.path().filename() == "RUN_0001.vtu.77.tmp") << e.path();
}

TEST(Vtk, BaseNameIsTheMainReportsNameWithoutItsExtension) {
  EXPECT_EQ(vtk_base_of("WFLOOD.OUT"), "WFLOOD");
  EXPECT_EQ(vtk_base_of("A.B.C"), "A.B");
  EXPECT_EQ(vtk_base_of("MAIN"), "MAIN");
  EXPECT_EQ(vtk_base_of(".OUT"), ".OUT");
  EXPECT_EQ(vtk_base_of("out/RUN.TXT"), "out/RUN");
  EXPECT_EQ(vtk_base_of("x.d/RUN"), "x.d/RUN");
}

}  // namespace
}  // namespace permsim
