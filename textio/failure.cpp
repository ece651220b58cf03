// The diagnostic line of a file failure.
#include "textio/failure.h"

namespace textio {

Failure::Failure(const std::string& description, const std::string& file, int unit, long record)
    : std::runtime_error(description + ", FILE=" + file + ", UNIT=" + std::to_string(unit) +
                         (record > 0 ? ", RECORD=" + std::to_string(record) : std::string())),
      description_(description),
      record_(record) {}

}  // namespace textio
