#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/** What a VST3 module's factory says about itself, read with the SDK's own interfaces. */
struct FactoryClassInfo
{
    std::string category;
    std::string name;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
    uint32_t classFlags = 0;
    int32_t cardinality = 0;
    std::array<uint8_t, 16> cid {};
};

struct FactoryInfo
{
    std::string error;
    bool hasModuleEntry = false;
    bool hasModuleExit = false;
    std::string vendor;
    std::string url;
    std::string email;
    int32_t flags = 0;
    std::vector<FactoryClassInfo> classes;
};

/** Opens the module binary, calls ModuleEntry, reads the factory, then ModuleExit. */
FactoryInfo readFactoryInfo (const std::string& moduleBinary);
