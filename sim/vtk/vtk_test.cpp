// The VTK writer's layout: block corners as the deck places the blocks, the arrays in cell order,
// the wells' lines and names, and the collection with its files created new.
#include <gtest/gtest.h>

#include <unistd.h>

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
  EXPECT_NE(t.find("<Piece NumberOfPoints=\"96\" NumberOfCells=\"12\">"), std::string::npos);
  const auto p = numbers(t, "Points");
  ASSERT_EQ(p.size(), 96u * 3);
  // Block (3,2,2) is cell 11: x from 201 + 202 (the blocks before it in row 2), y from the DY of
  // column 3 in row 1 (53), depth 1020 to 1040 (top of the column at 1010, layer 1 10 ft thick).
  auto corner = [&](int cell, int c, int axis) { return p[size_t((cell * 8 + c) * 3 + axis)]; };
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
  EXPECT_EQ(read("RUN_0001.vtu"), vtk_blocks(*S, 0.1f, 3));
  EXPECT_EQ(numbers(read("RUN_0001.vtu"), "PHI").size(), 12u);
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
  VTKOPEN(*S, "BIG");
  VTKSTEP(*S, 1.5f, 2);
  VTKCLOSE(*S);
  const std::string want = vtk_blocks(*S, 1.5f, 2);
  EXPECT_GT(want.size(), 2u << 20);
  EXPECT_TRUE(read("BIG_0000.vtu") == want);
}

TEST_F(VtkSeries, FilesAreCreatedNew) {
  auto S = small_grid();
  std::ofstream("RUN.pvd") << "kept\n";
  try {
    VTKOPEN(*S, "RUN");
    FAIL() << "an existing collection was overwritten";
  } catch (const textio::Failure& f) {
    EXPECT_STREQ(f.what(), "file already exists, FILE=RUN.pvd, UNIT=15");
  }
  EXPECT_EQ(read("RUN.pvd"), "kept\n");
  std::filesystem::remove("RUN.pvd");
  std::ofstream("RUN_0001.vtu") << "kept\n";
  VTKOPEN(*S, "RUN");
  VTKSTEP(*S, 0.0f, 0);
  try {
    VTKSTEP(*S, 1.0f, 1);
    FAIL() << "an existing block file was overwritten";
  } catch (const textio::Failure& f) {
    EXPECT_STREQ(f.what(), "file already exists, FILE=RUN_0001.vtu, UNIT=15");
  }
  VTKCLOSE(*S);
  EXPECT_EQ(read("RUN_0001.vtu"), "kept\n");
  // The collection keeps the time that was written and is closed properly.
  const std::string pvd = read("RUN.pvd");
  EXPECT_NE(pvd.find("RUN_0000.vtu"), std::string::npos);
  EXPECT_EQ(pvd.find("RUN_0001"), std::string::npos);
  EXPECT_NE(pvd.find("</VTKFile>"), std::string::npos);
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
