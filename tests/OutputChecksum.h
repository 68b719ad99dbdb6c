#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

/** FNV-1a over the samples' bytes: printed by the host tests, so that one build's output can be
    compared bit for bit with another's from their logs. */
inline std::uint64_t outputChecksum (const std::vector<float>& samples)
{
    std::uint64_t checksum = 14695981039346656037ull;

    for (const float sample : samples)
    {
        unsigned char bytes[sizeof (float)];
        std::memcpy (bytes, &sample, sizeof (float));

        for (const auto byte : bytes)
            checksum = (checksum ^ byte) * 1099511628211ull;
    }

    return checksum;
}
