#pragma once
// Pins ICU's default time zone for one test, so calendar results do not
// depend on the machine's zone.
#include <unicode/timezone.h>

#include <memory>

class FixedZone {
 public:
  explicit FixedZone(const char* id = "Europe/Moscow") : saved_(icu::TimeZone::createDefault()) {
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(id));
  }
  ~FixedZone() { icu::TimeZone::adoptDefault(saved_.release()); }
  FixedZone(const FixedZone&) = delete;
  FixedZone& operator=(const FixedZone&) = delete;

 private:
  std::unique_ptr<icu::TimeZone> saved_;
};
