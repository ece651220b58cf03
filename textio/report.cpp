// Not built yet: placeholder so the programs link.
#include "textio/report.h"
#include <stdexcept>
namespace textio {
struct Layout::Impl {};
Layout::Layout(std::string_view) { throw std::logic_error("Layout is not built yet"); }
Layout::~Layout() = default;
Layout::Layout(Layout&&) noexcept = default;
Layout& Layout::operator=(Layout&&) noexcept = default;
std::string format(const Layout&, std::span<const Value>) { throw std::logic_error("not built yet"); }
std::string format_free(std::span<const std::string>) { throw std::logic_error("not built yet"); }
Report::Report(std::string name, int unit) : name_(std::move(name)), unit_(unit) { throw std::logic_error("Report is not built yet"); }
Report::~Report() {}
void Report::write(const Layout&, std::span<const Value>) {}
void Report::write_free(std::span<const std::string>) {}
void Report::flush() {}
void Report::close() {}
void Report::put(const std::string&) {}
}  // namespace textio
