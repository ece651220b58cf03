// Fuzz target: the deck reader on arbitrary bytes, reading records of every item type.
// Any outcome but a clean read or a textio::Failure is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "textio/deck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the sequence of records, the rest is the deck.
  const uint8_t plan = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto deck = textio::Deck::from_string(text);
  try {
    int32_t i1 = 0, i2 = 0, i3 = 0;
    float r1 = 0, r2 = 0, r3 = 0;
    std::string t1, t2;
    for (int round = 0; round < 64; ++round) {
      switch ((plan >> (round % 4 * 2)) & 3) {
        case 0: deck->title("a title line"); break;
        case 1: deck->read({i1, r1, i2}, "an integer, a real and an integer"); break;
        case 2: deck->read({textio::Item(t1, 12), textio::Item(t2, 5), r2}, "two words and a real"); break;
        case 3: {
          std::vector<textio::Item> items;
          for (int k = 0; k < 7; ++k) items.emplace_back(k % 2 ? textio::Item(r3) : textio::Item(i3));
          deck->read(items, "seven values");
          deck->fixed(12, "a name line");
          break;
        }
      }
    }
  } catch (const textio::Failure& f) {
    // Every failure must name the file and the unit.
    const std::string m = f.what();
    if (m.find(", FILE=INPUT.DAT, UNIT=5") == std::string::npos) __builtin_trap();
  }
  return 0;
}
