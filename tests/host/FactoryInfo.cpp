/*
 * Opens a VST3 module binary as a Linux host does and reads what its factory reports. Vst3Module's
 * constructor calls dlopen, looks up ModuleEntry, ModuleExit and GetPluginFactory, calls the entry
 * and then fetches the factory; its destructor undoes these steps in reverse. readFactoryInfo
 * keeps such a module open only while it copies the factory's details, and each class's, into
 * plain FactoryInfo structs. runRawHostTests is the main body that hands the module path to the
 * tests.
 */
#include "FactoryInfo.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace
{
using ModuleEntryFunction = bool (*) (void*);
using ModuleExitFunction = bool (*)();
using GetFactoryFunction = Steinberg::IPluginFactory* (*) ();

// Copies the 16 bytes of a TUID as stored, without reordering, so tests can compare them byte by
// byte.
std::array<uint8_t, 16> copyId (const Steinberg::TUID id)
{
    std::array<uint8_t, 16> bytes {};
    std::memcpy (bytes.data(), id, bytes.size());
    return bytes;
}
} // namespace

Vst3Module::Vst3Module (const std::string& moduleBinary)
    : handle (dlopen (moduleBinary.c_str(), RTLD_NOW | RTLD_LOCAL))
{
    // When dlopen fails, the reason from dlerror is kept and nothing else is tried; factory stays
    // null.
    if (handle == nullptr)
    {
        error = dlerror();
        return;
    }

    auto entry = reinterpret_cast<ModuleEntryFunction> (dlsym (handle, "ModuleEntry"));
    moduleExit = reinterpret_cast<ModuleExitFunction> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactoryFunction> (dlsym (handle, "GetPluginFactory"));
    hasModuleEntry = entry != nullptr;
    hasModuleExit = moduleExit != nullptr;
    // The module counts as entered only when GetPluginFactory exists and ModuleEntry is either
    // absent or returns true. Only an entered module gets ModuleExit when it is destroyed.
    entered = getFactory != nullptr && (entry == nullptr || entry (handle));

    if (entered)
        factory = getFactory();

    // A module that was opened but not entered, or whose GetPluginFactory returned null, reports
    // this error.
    if (factory == nullptr)
        error = "no factory";
}

Vst3Module::~Vst3Module()
{
    // The factory is released before ModuleExit and dlclose, since its code lives in the module
    // being unloaded.
    if (factory != nullptr)
        factory->release();

    if (entered && moduleExit != nullptr)
        moduleExit();

    if (handle != nullptr)
        dlclose (handle);
}

FactoryInfo readFactoryInfo (const std::string& moduleBinary)
{
    FactoryInfo info;
    // The module stays open until this function returns, so every string is copied out of the
    // SDK's fixed arrays before it closes.
    const Vst3Module module (moduleBinary);
    info.error = module.error;
    info.hasModuleEntry = module.hasModuleEntry;
    info.hasModuleExit = module.hasModuleExit;

    if (auto* factory = module.factory)
    {
        Steinberg::PFactoryInfo factoryInfo;
        factory->getFactoryInfo (&factoryInfo);
        info.vendor = factoryInfo.vendor;
        info.url = factoryInfo.url;
        info.email = factoryInfo.email;
        info.flags = factoryInfo.flags;

        const Steinberg::TUID factory2Id = INLINE_UID (0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
        Steinberg::IPluginFactory2* factory2 = nullptr;
        // Asks for IPluginFactory2 by its interface id. When the query yields nothing, factory2
        // stays null and only the basic PClassInfo fields are filled.
        factory->queryInterface (factory2Id, reinterpret_cast<void**> (&factory2));

        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
        {
            FactoryClassInfo c;

            if (factory2 != nullptr)
            {
                Steinberg::PClassInfo2 classInfo;
                factory2->getClassInfo2 (i, &classInfo);
                c.category = classInfo.category;
                c.name = classInfo.name;
                c.subCategories = classInfo.subCategories;
                c.vendor = classInfo.vendor;
                c.version = classInfo.version;
                c.sdkVersion = classInfo.sdkVersion;
                c.classFlags = classInfo.classFlags;
                c.cardinality = classInfo.cardinality;
                c.cid = copyId (classInfo.cid);
            }
            else
            {
                Steinberg::PClassInfo classInfo;
                factory->getClassInfo (i, &classInfo);
                c.category = classInfo.category;
                c.name = classInfo.name;
                c.cardinality = classInfo.cardinality;
                c.cid = copyId (classInfo.cid);
            }

            info.classes.push_back (c);
        }

        // Balances the reference that queryInterface added.
        if (factory2 != nullptr)
            factory2->release();
    }

    return info;
}

int runRawHostTests (int argc, char** argv, std::string& moduleBinary)
{
    testing::InitGoogleTest (&argc, argv);

    // InitGoogleTest removes its own flags from argc and argv first, so exactly the program name
    // and the module path must remain; anything else exits with 2.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <Vornel.so>\n", argv[0]);
        return 2;
    }

    moduleBinary = argv[1];
    return RUN_ALL_TESTS();
}
