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

namespace Steinberg
{
class IPluginFactory;
}

/** A VST3 module opened as a Linux host opens it: dlopen, ModuleEntry, then GetPluginFactory; its
    factory released, ModuleExit and dlclose when destroyed. Needs no JUCE. */
class Vst3Module
{
public:
    explicit Vst3Module (const std::string& moduleBinary);
    ~Vst3Module();

    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;

    /** Empty when the factory was reached. */
    std::string error;
    bool hasModuleEntry = false;
    bool hasModuleExit = false;
    Steinberg::IPluginFactory* factory = nullptr;

private:
    void* handle = nullptr;
    bool (*moduleExit)() = nullptr;
    bool entered = false;
};

/** Opens the module binary, reads its factory, then closes it. */
FactoryInfo readFactoryInfo (const std::string& moduleBinary);

/** The main of a raw test host: GoogleTest's own flags, then the path of the module binary, which is
    put in moduleBinary before the tests run. */
int runRawHostTests (int argc, char** argv, std::string& moduleBinary);
