/*
 * Samples virtual-memory statistics and swap usage from a KVXMemoryStatisticsSource and turns page
 * counts into byte figures. The constructor reads the page size, installed memory and free-page
 * target once. Each collectNewSample then moves the current VM record into the last one and reads
 * a new one, so page-in and page-out rates are differences between two consecutive samples. Byte
 * figures are page counts of the current record times the stored page size, while swap figures are
 * used in bytes as given.
 */
#include "instruments/KVXMemoryInstrument.h"

#include <fmt/format.h>

#include "foundation/KVXPlatformFeatures.h"
#include "foundation/CDP.h"
#include "instruments/KVXSources.h"

namespace vantrel {

namespace {
// Every size in both descriptions goes through this formatter.
std::string size(std::uint64_t bytes) { return CDP::displayTextForMemorySize(bytes); }
}  // namespace

// Delegates with the memory-statistics source in force in KVXSources when the instrument is built;
// that source is kept for the instrument's lifetime.
KVXMemoryInstrument::KVXMemoryInstrument() : KVXMemoryInstrument(KVXSources::current().memoryStatistics) {}

KVXMemoryInstrument::KVXMemoryInstrument(std::shared_ptr<KVXMemoryStatisticsSource> source)
    : source_(std::move(source)) {
    // A null source leaves page size, physical memory and free target at 0, so every byte figure
    // reads 0.
    if (source_) {
        pageSize_ = source_->pageSize();
        physicalMemory_ = source_->physicalMemory();
        // The free-page target is in pages: 2000 pages of 16384 bytes give 32,768,000 bytes.
        optimalFreeSize_ = pageSize_ * source_->freePageTarget();
    }
    collectNewSample();
    // collectNewSample copied the zeroed initial record into lastVMInfo_; copying the first sample
    // over it makes the first page-in and page-out rates 0 instead of the totals since boot.
    lastVMInfo_ = currentVMInfo_;
}

std::shared_ptr<KVXMemoryInstrument> KVXMemoryInstrument::sharedMemoryInstrument() {
    // The heap-held shared pointer is never deleted, so the instance outlives static destruction;
    // the function-local static is initialized only once, even when first calls race.
    static auto* instance = new std::shared_ptr<KVXMemoryInstrument>(std::make_shared<KVXMemoryInstrument>());
    return *instance;
}

std::uint64_t KVXMemoryInstrument::terminologyStyleRecommendedForRunningSystem() {
    return static_cast<std::uint64_t>(KVXPlatformFeatures::recommendedMemoryTerminology());
}

std::uint64_t KVXMemoryInstrument::terminologyStyleForOperatingSystemVersionCode(std::uint64_t versionCode) {
    // Example: 0x1095 is not below 0x1090 but is below 0x10A3, so it gives terminology 1.
    if (versionCode < 0x1090) return 0;
    if (versionCode < 0x10A3) return 1;
    return 2;
}

void KVXMemoryInstrument::collectNewSample() {
    KVXMemorySample sample;
    if (source_) source_->readSample(sample);
    if (sample.hasSwapUsage) {
        currentSwapInfo_ = sample.swapUsage;
    } else {
        currentSwapInfo_ = {};
        currentSwapInfo_.xsu_pagesize = static_cast<std::uint32_t>(pageSize_);
    }
    // Shifted before the new record is stored, so the rate accessors compare this sample with the
    // one before it.
    lastVMInfo_ = currentVMInfo_;
    if (sample.hasVMStatistics) {
        currentVMInfo_ = sample.vmStatistics;
    } else {
        currentVMInfo_ = {};
        // Clearing the last record too keeps pageInRate and pageOutRate at 0 instead of
        // subtracting the old totals from 0.
        lastVMInfo_ = {};
    }
}

// The 32-bit page count is widened to 64 bits by the multiplication: 262,144 free pages of 16384
// bytes give 4,294,967,296 bytes.
std::uint64_t KVXMemoryInstrument::freeMemory() const { return currentVMInfo_.free_count * pageSize_; }
std::uint64_t KVXMemoryInstrument::activeMemory() const { return currentVMInfo_.active_count * pageSize_; }
std::uint64_t KVXMemoryInstrument::inactiveMemory() const { return currentVMInfo_.inactive_count * pageSize_; }
std::uint64_t KVXMemoryInstrument::wiredMemory() const { return currentVMInfo_.wire_count * pageSize_; }

std::uint64_t KVXMemoryInstrument::usedMemory() const {
    // The page difference is taken in 32 bits before it is scaled.
    const std::uint32_t pages = currentVMInfo_.free_count - currentVMInfo_.speculative_count;
    // Example: 8 GiB physical memory, with 100,000 free and 20,000 speculative pages of 4096
    // bytes, gives 80,000 pages, 327,680,000 bytes, and 8,262,254,592 bytes used.
    return physicalMemory_ - pages * pageSize_;
}

std::uint64_t KVXMemoryInstrument::imaginaryMemory() const {
    return remainingMemory(physicalMemory_, currentVMInfo_.total_uncompressed_pages_in_compressor * pageSize_);
}

std::uint64_t KVXMemoryInstrument::remainingMemory(std::uint64_t total, std::uint64_t used) {
    return used < total ? total - used : 0;
}

double KVXMemoryInstrument::usedShare(std::uint64_t used, std::uint64_t total) {
    if (total == 0) return 0.0;
    // Used 3 GiB of 4 GiB gives 0.75; used equal to total takes the 1.0 branch.
    return used < total ? static_cast<double>(used) / static_cast<double>(total) : 1.0;
}

std::uint64_t KVXMemoryInstrument::applicationMemory() const { return currentVMInfo_.internal_page_count * pageSize_; }

std::uint64_t KVXMemoryInstrument::fileCacheMemory() const { return currentVMInfo_.external_page_count * pageSize_; }

std::uint64_t KVXMemoryInstrument::compressedMemory() const { return currentVMInfo_.compressor_page_count * pageSize_; }

std::uint64_t KVXMemoryInstrument::applicationMemoryYosemite() const {
    // As in usedMemory, the page difference stays 32 bits: 50,000 internal pages less 10,000
    // purgeable pages, at 4096 bytes, give 163,840,000 bytes.
    const std::uint32_t pages = currentVMInfo_.internal_page_count - currentVMInfo_.purgeable_count;
    return pages * pageSize_;
}

std::uint64_t KVXMemoryInstrument::cacheMemory() const {
    const std::uint32_t pages = currentVMInfo_.purgeable_count + currentVMInfo_.external_page_count;
    return pages * pageSize_;
}

std::uint64_t KVXMemoryInstrument::usedMemoryYosemite() const {
    // Application pages without purgeable ones, plus wired and compressed pages; file cache and
    // purgeable pages are left out.
    return applicationMemoryYosemite() + wiredMemory() + compressedMemory();
}

std::string KVXMemoryInstrument::description() const {
    const KVXVMStatistics& vm = currentVMInfo_;
    const KVXSwapUsage& swap = currentSwapInfo_;
    const std::uint64_t page = pageSize_;
    // Every page-count field is scaled to bytes except page-ins, page-outs, faults, copy-on-write
    // faults, lookups and hits, which print as counts; a nonzero encrypted flag prints "yes".
    return fmt::format(
        "{}: RAM: {} page size: {} optimum free: {}\n"
        "free: {} active: {} inactive: {} wired: {} zero-fill: {} reactivated: {}\n"
        "page-ins: {} page-outs: {} faults: {} copy-on-write faults: {} lookups: {} hits: {}\n"
        "purged: {} purgeable: {} speculative: {}\n"
        "decompressed: {} compressed: {} compressed swap-in: {} compressed swap-out: {} in compressed paging: {} "
        "throttled: {} file-backed: {} internal: {} uncompressed in compressor: {}\n"
        "swap: total: {} available: {} used: {} encrypted: {}\n",
        className(), size(physicalMemory_), size(pageSize_), size(optimalFreeSize_), size(vm.free_count * page),
        size(vm.active_count * page), size(vm.inactive_count * page), size(vm.wire_count * page),
        size(vm.zero_fill_count * page), size(vm.reactivations * page), vm.pageins, vm.pageouts, vm.faults,
        vm.cow_faults, vm.lookups, vm.hits, size(vm.purges * page), size(vm.purgeable_count * page),
        size(vm.speculative_count * page), size(vm.decompressions * page), size(vm.compressions * page),
        size(vm.swapins * page), size(vm.swapouts * page), size(vm.compressor_page_count * page),
        size(vm.throttled_count * page), size(vm.external_page_count * page), size(vm.internal_page_count * page),
        size(vm.total_uncompressed_pages_in_compressor * page), size(swap.xsu_total), size(swap.xsu_avail),
        size(swap.xsu_used), swap.xsu_encrypted ? "yes" : "no");
}

std::string KVXMemoryInstrument::cookedDescription() const {
    // One line per terminology, all from the current sample: 0 as UNIX style, 1 as Mavericks
    // style, 2 as Yosemite style.
    return fmt::format(
        "{}:\n"
        "UNIX style: RAM: {} active: {} inactive: {} wired: {} free: {} swap: {}\n"
        "Mavericks style: physical: {} imaginary: {} swap: {} used: {} = apps: {} file cache: {} wired: {} "
        "compressed: {}\n"
        "Yosemite style: physical: {} cache: {} swap: {} used: {} = apps: {} wired: {} compressed: {}\n",
        className(), size(physicalMemory_), size(activeMemory()), size(inactiveMemory()), size(wiredMemory()),
        size(freeMemory()), size(usedSwapMemory()), size(physicalMemory_), size(imaginaryMemory()),
        size(usedSwapMemory()), size(usedMemory()), size(applicationMemory()), size(fileCacheMemory()),
        size(wiredMemory()), size(compressedMemory()), size(physicalMemory_), size(cacheMemory()),
        size(usedSwapMemory()), size(usedMemoryYosemite()), size(applicationMemoryYosemite()), size(wiredMemory()),
        size(compressedMemory()));
}

}  // namespace vantrel
