#pragma once

// Virtual-memory statistics and swap usage, with the memory figures of three
// terminologies (0: active/inactive/wired/free, 1: application memory and file
// cache, 2: application memory without purgeable pages and cache).

#include <cstdint>
#include <memory>
#include <string>

#include "instruments/KVXMemoryStatisticsSource.h"
#include "instruments/KVXSystemInstrument.h"

namespace vantrel {

class KVXMemoryInstrument : public KVXSystemInstrument {
public:
    // Reads the page size, installed memory and free-page target of the
    // installed source, then samples once (first rates are 0).
    KVXMemoryInstrument();
    explicit KVXMemoryInstrument(std::shared_ptr<KVXMemoryStatisticsSource> source);

    // Created on first use, never released.
    static std::shared_ptr<KVXMemoryInstrument> sharedMemoryInstrument();

    // The terminology recommended for the running system.
    static std::uint64_t terminologyStyleRecommendedForRunningSystem();
    // The terminology recommended for an operating-system version code.
    static std::uint64_t terminologyStyleForOperatingSystemVersionCode(std::uint64_t versionCode);

    // What is left of `total` bytes after `used`: 0 when more is used than
    // there is. Used memory can exceed the total because the figures overlap
    // (on Linux, locked pages count both as application memory and as wired).
    static std::uint64_t remainingMemory(std::uint64_t total, std::uint64_t used);
    // The share of `total` that `used` takes, 0 to 1 (1 when more is used
    // than there is, 0 without a total).
    static double usedShare(std::uint64_t used, std::uint64_t total);

    void collectNewSample() override;
    std::string description() const override;
    std::string cookedDescription() const;
    std::string_view className() const override { return "KVXMemoryInstrument"; }

    std::uint64_t pageSize() const { return pageSize_; }
    std::uint64_t physicalMemory() const { return physicalMemory_; }
    std::uint64_t optimalFreeSize() const { return optimalFreeSize_; }
    const KVXVMStatistics& virtualMemoryStatistics() const { return currentVMInfo_; }
    const KVXSwapUsage& swapStatistics() const { return currentSwapInfo_; }

    // Bytes.
    std::uint64_t freeMemory() const;
    std::uint64_t activeMemory() const;
    std::uint64_t inactiveMemory() const;
    std::uint64_t wiredMemory() const;
    std::uint64_t allocatedSwapSpace() const { return currentSwapInfo_.xsu_total; }
    std::uint64_t usedSwapMemory() const { return currentSwapInfo_.xsu_used; }
    std::uint64_t usedMemory() const;
    // Physical memory less the uncompressed size of the compressed pages; 0
    // when that size exceeds the physical memory.
    std::uint64_t imaginaryMemory() const;
    std::uint64_t applicationMemory() const;
    std::uint64_t fileCacheMemory() const;
    std::uint64_t compressedMemory() const;
    // Whether the system compresses memory: pages are held compressed, or
    // have been compressed since it started (on Linux, zswap in use). A
    // system that never compresses memory has no compressed figure to show.
    bool hasCompressedMemory() const {
        return currentVMInfo_.compressor_page_count > 0 || currentVMInfo_.total_uncompressed_pages_in_compressor > 0 ||
               currentVMInfo_.compressions > 0;
    }
    std::uint64_t applicationMemoryYosemite() const;
    std::uint64_t cacheMemory() const;
    std::uint64_t usedMemoryYosemite() const;

    // Counts.
    std::uint64_t accumulatedPageIns() const { return currentVMInfo_.pageins; }
    std::uint64_t accumulatedPageOuts() const { return currentVMInfo_.pageouts; }
    std::uint64_t pageInRate() const { return currentVMInfo_.pageins - lastVMInfo_.pageins; }
    std::uint64_t pageOutRate() const { return currentVMInfo_.pageouts - lastVMInfo_.pageouts; }
    std::uint64_t pagesDecompressed() const { return currentVMInfo_.decompressions; }
    std::uint64_t pagesCompressed() const { return currentVMInfo_.compressions; }
    std::uint64_t pagesSwappedIn() const { return currentVMInfo_.swapins; }
    std::uint64_t pagesSwappedOut() const { return currentVMInfo_.swapouts; }
    std::uint64_t pagesCompressedInCompressor() const { return currentVMInfo_.compressor_page_count; }
    std::uint64_t pagesUncompressedInCompressor() const {
        return currentVMInfo_.total_uncompressed_pages_in_compressor;
    }
    std::uint64_t pagesThrottled() const { return currentVMInfo_.throttled_count; }
    std::uint64_t pagesExternal() const { return currentVMInfo_.external_page_count; }
    std::uint64_t pagesInternal() const { return currentVMInfo_.internal_page_count; }

private:
    std::shared_ptr<KVXMemoryStatisticsSource> source_;
    KVXVMStatistics currentVMInfo_;
    KVXVMStatistics lastVMInfo_;
    KVXSwapUsage currentSwapInfo_;
    std::uint64_t pageSize_ = 0;
    std::uint64_t physicalMemory_ = 0;
    std::uint64_t optimalFreeSize_ = 0;
};

}  // namespace vantrel
