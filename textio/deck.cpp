// Not built yet: placeholder so the programs link.
#include "textio/deck.h"
#include <stdexcept>
namespace textio {
Deck::Deck(std::string name, int unit) : name_(std::move(name)), unit_(unit) { throw std::logic_error("Deck is not built yet"); }
Deck::~Deck() {}
std::string Deck::title(std::string_view) { throw std::logic_error("not built yet"); }
std::string Deck::fixed(std::size_t, std::string_view) { throw std::logic_error("not built yet"); }
void Deck::read(std::span<const Item>, std::string_view) { throw std::logic_error("not built yet"); }
void Deck::close() {}
void Deck::fail(const std::string& d) const { throw Failure(d, name_, unit_, line_no_); }
}  // namespace textio
