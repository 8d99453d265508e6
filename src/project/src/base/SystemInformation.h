#pragma once

#include <QString>
#include <functional>

// Facts about the machine, read from /proc, uname and sysconf.
class SystemInformation {
 public:
  struct Version {
    int major = 10;
    int minor = 4;
    int revision = 0;
  };

  // Reads the processor count (1 when the system does not tell).
  static void readCpuCount();
  static int cpuCount();

  // Logs the system information lines and records the application name.
  static void logSystemInformation();
  static QString applicationName();

  // Version tests. This system stores new libraries in UTF-16, so the
  // running system answers as version 10.6.0; a test may set another source.
  static bool isOSVersion105OrLater();
  static bool isOSVersion106OrLater();
  // A failed read keeps the fields at 10.4.0. Clears the cached answers.
  static void setVersionSource(std::function<bool(Version&)> source);

  // Pure forms of the rules, for the line and the tests.
  static bool versionAtLeast(const Version& v, int minorAbove);
  static QString processorName(int cpuType);
  static QString processorVariant(int cpuType, int cpuSubtype);
  static QString informationLine(const QString& systemName, const Version& v, const QString& processor,
                                 const QString& variant, int cpus, int mhz, int megabytes);
};
