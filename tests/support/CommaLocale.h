// A locale whose decimal separator is a comma, for the tests that prove that
// reading and writing numbers ignores the process locale.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale.h>
#include <memory>
#include <string>

#include "TestFolder.h"

namespace testsupport {

// The name of the comma locale used, as setlocale takes it.
inline const char *CommaLocaleName() {
  const char *name = std::getenv("VARNEL_TEST_LOCALE");
  return name && *name ? name : "de_DE.UTF-8";
}

// Makes the comma locale available to setlocale: the system's own, or one
// generated with localedef into the test run's folder (LOCPATH) where the
// system has none. Answers an empty text, or why the machine cannot.
inline std::string PrepareCommaLocale() {
  const char *name = CommaLocaleName();
  if (locale_t probe = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr))) {
    freelocale(probe);
    return {};
  }
  const std::string folder = TemporaryRoot() + "/locales";
  std::filesystem::create_directories(folder);
  std::string base = name;
  const size_t dot = base.find('.');
  if (dot != std::string::npos) base.resize(dot);
  const std::string command = "localedef -i '" + base + "' -f UTF-8 '" + folder + "/" + name + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0)
    return "the locale " + std::string(name) + " is not installed and localedef cannot make it (install 'locales')";
  setenv("LOCPATH", folder.c_str(), 1);
  if (locale_t probe = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr))) {
    freelocale(probe);
    return {};
  }
  return "the locale " + std::string(name) + " made by localedef does not load";
}

// Switches the whole process to the comma locale for the scope; a test skips
// with the reason when the machine cannot make one.
class CommaLocaleScope {
 public:
  CommaLocaleScope() : previous_(std::setlocale(LC_ALL, nullptr)) {
    problem_ = PrepareCommaLocale();
    if (problem_.empty() && !std::setlocale(LC_ALL, CommaLocaleName())) problem_ = "setlocale refused the locale";
    if (problem_.empty() && std::localeconv()->decimal_point != std::string(","))
      problem_ = std::string("the locale ") + CommaLocaleName() + " does not use a decimal comma";
  }
  ~CommaLocaleScope() { std::setlocale(LC_ALL, previous_.c_str()); }
  CommaLocaleScope(const CommaLocaleScope &) = delete;
  CommaLocaleScope &operator=(const CommaLocaleScope &) = delete;

  // Empty when the comma locale is in force.
  const std::string &problem() const { return problem_; }

 private:
  std::string previous_;
  std::string problem_;
};

// With VARNEL_TEST_LOCALE set, the whole run happens under that locale (or
// every test skips, saying why).
class CommaLocaleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    scope_ = std::make_unique<CommaLocaleScope>();
    if (!scope_->problem().empty()) GTEST_SKIP() << "no comma locale: " << scope_->problem();
  }
  void TearDown() override { scope_.reset(); }

 private:
  std::unique_ptr<CommaLocaleScope> scope_;
};

}  // namespace testsupport
