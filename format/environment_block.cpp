#include "environment_block.h"

namespace runko::format {

bool EnvironmentLineReader::next(EnvironmentLine& line) {
    if (start_ >= stored_.size()) return false;
    const char* begin = stored_.data() + start_;
    size_t length = stored_.find(kEnvironmentSeparator, start_);
    length = (length == std::string_view::npos ? stored_.size() : length) - start_;
    start_ += length + 1;
    line = EnvironmentLine{};
    line.number = ++number_;
    line.text = std::string_view(begin, length);
    const size_t equals = line.text.find('=');
    if (equals == std::string_view::npos) {
        line.kind = EnvironmentLine::Kind::NoEquals;
    } else if (equals == 0) {
        line.kind = EnvironmentLine::Kind::EmptyName;
    } else {
        line.name = std::string_view(begin, equals);
        line.value = std::string_view(begin + equals + 1, length - equals - 1);
    }
    return true;
}

}  // namespace runko::format
