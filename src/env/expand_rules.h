// The expansion sequence itself, free of system calls: the launcher variables
// in their fixed order, then every environment entry as "${NAME}" and in its
// upper-cased form. The caller supplies the values and the environment.
#pragma once

#include <functional>
#include <string>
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

// Replaces every occurrence of `name` by `value`, never searching inserted text
// again for the same name. Returns the count.
template <typename Str>
int replaceEvery(Str& text, const Str& name, const Str& value, const ReplacementObserver<Str>& observer);

// The whole sequence; `environment` holds "NAME=value" entries (a leading "="
// belongs to the name), in the order the system lists them.
template <typename Str>
void expandWith(Str& text, const ExpansionValues<Str>& values, const std::vector<Str>& environment,
                const ReplacementObserver<Str>& observer);

}  // namespace runko::env
