// vespera: zones and their loading.
//
// Zone rules, lookups and the zoneinfo files come from cctz. Each named zone
// keeps a table of its offset changes, built once from cctz's transitions, in
// which a period is one binary search away (detail::tablePeriodAt).
#include <vespera/moment.hpp>

#include <cctz/zone_info_source.h>

#include "base/quote.hpp"
#include "moment/detail.hpp"
#include "moment/zone_rule.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vespera {

namespace {

using detail::kSecondsPer400Years;
using detail::tablePeriodAt;
using detail::ZoneTable;
using Seconds = cctz::time_point<cctz::seconds>;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

Seconds toTimePoint(int64_t s) { return Seconds(cctz::seconds(s)); }
int64_t fromTimePoint(const Seconds& tp) { return tp.time_since_epoch().count(); }

std::unique_ptr<ZoneTable> buildTable(const cctz::time_zone& rules) {
  auto table = std::make_unique<ZoneTable>();
  table->offsets.push_back(rules.lookup(Seconds::min()).offset);
  // A change from offset `before` at instant t reads t + before on the clock
  // it jumps from and t + after on the one it jumps to: its instant and new
  // offset follow from the two civil times, with no look-up of either.
  const cctz::civil_second epoch(1970, 1, 1, 0, 0, 0);
  Seconds tp = Seconds::min();
  cctz::time_zone::civil_transition tr;
  while (rules.next_transition(tp, &tr)) {
    const int64_t before = table->offsets.back();
    const Seconds at = toTimePoint((tr.from - epoch) - before);
    if (at <= tp) break;  // guards against data that would not advance
    const int64_t offset = before + (tr.to - tr.from);
    // A change of abbreviation or daylight flag alone keeps the period.
    if (offset != before) {
      table->starts.push_back(fromTimePoint(at));
      table->offsets.push_back(offset);
    }
    tp = at;
  }
  const auto [least, most] = std::minmax_element(table->offsets.begin(), table->offsets.end());
  table->offsetSpan = *most - *least;
  // cctz lists the changes of a zone with yearly rules for 400 years past
  // its explicit data and repeats them beyond; the table follows when its
  // last change recurs exactly 400 years earlier.
  const auto& starts = table->starts;
  if (starts.size() >= 2) {
    const int64_t last = starts.back();
    auto it = std::lower_bound(starts.begin(), starts.end(), last - kSecondsPer400Years);
    if (it != starts.end() && *it == last - kSecondsPer400Years) {
      const size_t j = static_cast<size_t>(it - starts.begin());
      const size_t n = starts.size();
      table->periodic =
          table->offsets[j] == table->offsets[n - 1] && table->offsets[j + 1] == table->offsets[n];
    }
  }
  return table;
}

// Tables are shared by every zone of one name and live as long as the
// process, as cctz's own zone data does.
const ZoneTable* internTable(const std::string& name, const cctz::time_zone& rules) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<ZoneTable>>* tables =
      new std::map<std::string, std::unique_ptr<ZoneTable>>();
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = (*tables)[name];
  if (!slot) slot = buildTable(rules);
  return slot.get();
}

}  // namespace

// ---- Zone ------------------------------------------------------------------

Result<Zone> Zone::Fixed(int64_t offsetSeconds) {
  constexpr int64_t kDay = 86400;
  if (offsetSeconds < -kDay || offsetSeconds > kDay) {
    return Error{"zone offset out of range: " + std::to_string(offsetSeconds) +
                 " seconds (at most 86400 east or west)"};
  }
  return detail::ZoneAccess::fixed(offsetSeconds);
}

Zone detail::wideFixedZone(int64_t offsetSeconds) { return ZoneAccess::fixed(offsetSeconds); }

namespace {

// True for a name of the zoneinfo tree: not empty, no NUL byte (cctz would
// read only the bytes before it), no ".." component that climbs out of the
// tree, and not a "file:" name, which cctz reads as a path. With `pathToo`,
// an absolute path is taken as well.
bool acceptableZoneName(std::string_view name, bool pathToo) {
  if (name.empty() || name.find('\0') != std::string_view::npos || name.starts_with("file:")) {
    return false;
  }
  if (name.front() == '/') return pathToo;
  for (std::size_t begin = 0; begin <= name.size();) {
    const std::size_t end = std::min(name.find('/', begin), name.size());
    if (name.substr(begin, end - begin) == "..") return false;
    begin = end + 1;
  }
  return true;
}

// The file cctz reads for `name`: an absolute path as it is, any other name
// under $TZDIR when that is set and not empty, else under the system's
// zoneinfo directory.
std::string zoneFilePath(const std::string& name) {
  if (name.front() == '/') return name;
  const char* dir = std::getenv("TZDIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo") + "/" + name;
}

// The zone file as cctz reads it: from the descriptor that was opened and
// checked, never by opening the path again, so that a file swapped onto the
// path meanwhile (a FIFO, which would block the read forever) goes unread.
// Read a block at a time: cctz reads the rule at the file's end a byte at a
// time, which would otherwise be a system call for each byte.
class DescriptorSource final : public cctz::ZoneInfoSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  ~DescriptorSource() override { ::close(fd_); }
  DescriptorSource(const DescriptorSource&) = delete;
  DescriptorSource& operator=(const DescriptorSource&) = delete;

  std::size_t Read(void* ptr, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      if (begin_ == end_ && !refill()) break;
      const std::size_t n = std::min(size - done, end_ - begin_);
      std::memcpy(static_cast<char*>(ptr) + done, block_ + begin_, n);
      begin_ += n;
      done += n;
    }
    return done;
  }
  int Skip(std::size_t offset) override {
    const std::size_t held = end_ - begin_;
    if (offset <= held) {
      begin_ += offset;
      return 0;
    }
    begin_ = end_ = 0;
    return ::lseek(fd_, static_cast<off_t>(offset - held), SEEK_CUR) < 0 ? -1 : 0;
  }

 private:
  bool refill() {
    for (;;) {
      const ssize_t n = ::read(fd_, block_, sizeof block_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
  }

  int fd_;
  std::size_t begin_ = 0, end_ = 0;  // the unread bytes of block_
  char block_[4096];
};

// The file checked for the zone this thread is loading, which the factory
// below hands cctz in place of the path: the descriptor, or -1 when there was
// no file to open (cctz then loads only what needs no file, "UTC").
struct CheckedFile {
  const std::string* name = nullptr;
  int fd = -1;
};
thread_local CheckedFile* checkedFile = nullptr;

cctz_extension::ZoneInfoSourceFactory nextFactory = nullptr;

std::unique_ptr<cctz::ZoneInfoSource> checkedFileFactory(
    const std::string& name,
    const std::function<std::unique_ptr<cctz::ZoneInfoSource>(const std::string&)>& fallback) {
  if (checkedFile == nullptr || name != *checkedFile->name) return nextFactory(name, fallback);
  if (checkedFile->fd < 0) return nullptr;
  auto source = std::make_unique<DescriptorSource>(checkedFile->fd);
  checkedFile->fd = -1;
  return source;
}

// Puts checkedFileFactory in front of whatever factory cctz has, once: loads
// of other code in the process pass through it to that factory unchanged.
void installCheckedFileFactory() {
  static const bool installed = [] {
    nextFactory = cctz_extension::zone_info_source_factory;
    cctz_extension::zone_info_source_factory = checkedFileFactory;
    return true;
  }();
  (void)installed;
}

// The open zone file at `path`, or -1 when there is none to open. Fails for
// anything but a regular file: cctz would wait forever on a FIFO with no
// writer, read a device without end, or block on a terminal. The file is
// opened without blocking and without becoming a controlling terminal, and
// its type is taken from the open file, after every symbolic link. Fails
// too for a file whose rule for the years after its table is damaged
// (zoneFooterIsSound), which cctz would load with wrong offsets.
Result<int> openZoneFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      !detail::zoneFooterIsSound(fd, status)) {
    ::close(fd);
    return Error{"not a zone file"};
  }
  return fd;
}

Result<Zone> loadZone(const std::string& name, bool pathToo) {
  const auto unknown = [&] { return Error{"unknown time zone " + base::quoted(name)}; };
  if (!acceptableZoneName(name, pathToo)) return unknown();
  const Result<int> fd = openZoneFile(zoneFilePath(name));
  if (!fd) return unknown();
  installCheckedFileFactory();
  CheckedFile file{&name, *fd};
  checkedFile = &file;
  cctz::time_zone rules;
  // cctz asks the factory only for a name it has not loaded before.
  const bool loaded = cctz::load_time_zone(name, &rules);
  checkedFile = nullptr;
  if (file.fd >= 0) ::close(file.fd);
  if (!loaded) return unknown();
  return detail::ZoneAccess::named(rules, internTable(name, rules));
}

}  // namespace

Result<Zone> Zone::Named(const std::string& name) { return loadZone(name, /*pathToo=*/false); }

detail::LocalZone detail::localZoneFor(const char* tz) {
  std::string name = tz == nullptr ? "/etc/localtime" : tz;
  if (!name.empty() && name.front() == ':') name.erase(0, 1);
  if (name.empty()) return {};
  Result<Zone> zone = loadZone(name, /*pathToo=*/true);
  if (zone) return {*zone, {}};
  // A system without /etc/localtime is simply in UTC.
  return {Zone(), tz == nullptr ? std::string() : std::string(tz)};
}

namespace {
const detail::LocalZone& localZone() {
  static const detail::LocalZone local = detail::localZoneFor(std::getenv("TZ"));
  return local;
}
}  // namespace

Zone Zone::Local() { return localZone().zone; }

const std::string& Zone::LocalUnusableTZ() { return localZone().unusable; }

std::string Zone::Name() const {
  switch (kind_) {
    case Kind::utc:
      return "UTC";
    case Kind::named:
      return rules_.name();
    case Kind::fixed:
      break;
  }
  const bool west = fixedOffset_ < 0;
  // The magnitude as unsigned, so that INT64_MIN has one too.
  const uint64_t magnitude =
      west ? 0 - static_cast<uint64_t>(fixedOffset_) : static_cast<uint64_t>(fixedOffset_);
  char buf[48];
  const auto h = static_cast<unsigned long long>(magnitude / 3600);
  const auto m = static_cast<unsigned long long>(magnitude % 3600 / 60);
  const auto s = static_cast<unsigned long long>(magnitude % 60);
  if (s != 0) {
    std::snprintf(buf, sizeof buf, "%c%02llu:%02llu:%02llu", west ? '-' : '+', h, m, s);
  } else {
    std::snprintf(buf, sizeof buf, "%c%02llu:%02llu", west ? '-' : '+', h, m);
  }
  return buf;
}

// ---- Periods and abbreviations ---------------------------------------------

ZonePeriod zonePeriodAt(const Zone& zone, int64_t instant) {
  if (zone.IsUTC()) return ZonePeriod{};
  if (zone.IsFixed()) return ZonePeriod{zone.FixedOffset(), kMin, kMax};
  return tablePeriodAt(*detail::ZoneAccess::table(zone), instant);
}

std::string zoneAbbreviationAt(const Zone& zone, int64_t instant) {
  if (zone.IsUTC()) return "UTC";
  if (zone.IsFixed()) return "";
  return zone.Rules().lookup(toTimePoint(instant)).abbr;
}

ZonePeriodCache::ZonePeriodCache(Zone zone) : zone_(std::move(zone)) {
  period_ = zonePeriodAt(zone_, 0);
}

void ZonePeriodCache::refill(int64_t instant) { period_ = zonePeriodAt(zone_, instant); }

}  // namespace vespera
