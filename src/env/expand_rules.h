// The expansion sequence itself, free of system calls: the launcher variables
// in their fixed order, then every environment entry as "${NAME}" and in its
// upper-cased form. The caller supplies the values and the environment block.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace runko::env {

// What the launcher variables stand for, in one text form.
template <typename Str>
struct ExpansionValues {
    Str launcherDir, launcherTempDir, separator, jvmHome, tempDir;
};

// Told of every replaced occurrence (the log's line).
template <typename Str>
using ReplacementObserver = std::function<void(const Str& name, const Str& value)>;

// Replaces every occurrence of `name` by `value` in one pass: the search goes
// on behind each inserted value, so what was inserted is never searched again
// for the same name. Returns the count.
template <typename Str>
int replaceEvery(Str& text, const Str& name, const Str& value, const ReplacementObserver<Str>& observer);

// Every reference begins with "$" (environment variables and the "${...}"
// launcher variables) or "%" (the other launcher variables).
template <typename Str>
bool mayHoldReferences(const Str& text);

// Values may hold references that later entries replace, so a text can grow
// without end (each value referring twice to the next); expansion stops at
// this many characters, which no real option comes near.
inline constexpr size_t kExpandedTextLimit = size_t(1) << 20;

// The environment variables as expansion replaces them: in the order of the
// block ("NAME=value" entries, each ended by a zero; a leading "=" belongs to
// the name), each by its reference "${NAME}" and by the upper-cased reference.
// The sequence replaces entry after entry over the whole text; an entry whose
// references do not occur in the text changes nothing, so the table jumps from
// one entry that occurs to the next, found through an index of the reference
// texts, and a text costs the same whatever the size of the environment.
template <typename Str>
class EnvironmentTable {
public:
    explicit EnvironmentTable(Str block);
    const Str& block() const { return block_; }
    void expand(Str& text, const ReplacementObserver<Str>& observer) const;

private:
    struct Entry {
        Str reference, upper, value;  // `upper` is empty when it equals `reference`
    };
    void add(const Str& text);
    size_t firstReferredTo(const Str& text, size_t from) const;

    Str block_;
    std::vector<Entry> entries_;
    std::unordered_map<Str, std::vector<size_t>> byReference_;  // indices in block order
    std::vector<size_t> unindexed_;
};

// The whole sequence: the launcher variables, then, when the text holds a
// "${", the environment's table (asked for only then).
template <typename Str>
void expandWith(Str& text, const ExpansionValues<Str>& values,
                const std::function<const EnvironmentTable<Str>&()>& environment,
                const ReplacementObserver<Str>& observer);

}  // namespace runko::env
