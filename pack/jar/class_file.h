// The methods a class file declares: enough of the class file format (its
// constant pool and method table) to tell whether a stop method exists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace runko::pack {

struct ClassMethod {
    std::string name;        // "stop"
    std::string descriptor;  // "([Ljava/lang/String;)V"
    uint16_t access = 0;     // ACC_PUBLIC 0x0001, ACC_STATIC 0x0008
    bool isPublicStatic() const { return (access & 0x0009) == 0x0009; }
};

// False when the bytes are not a class file that can be read to its methods.
bool classMethods(const std::string& classFile, std::vector<ClassMethod>& methods);

}  // namespace runko::pack
