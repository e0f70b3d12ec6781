/*
 * Keeps one Mersenne Twister for the whole process behind one mutex. It starts from a fixed seed,
 * so draws repeat from run to run until a seed is set.
 */
#include <Carbon/RunTimeRandom.h>

#include <chrono>
#include <mutex>
#include <random>

namespace {

std::mutex lock;
std::mt19937 &Generator() {
  static std::mt19937 generator(5489u);
  return generator;
}

}

void RunTimeRandomize() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // The lock is left to RunTimeSetRandomSeed: the mutex is not recursive.
  RunTimeSetRandomSeed(UInt32(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
}

void RunTimeSetRandomSeed(UInt32 seed) {
  std::lock_guard guard(lock);
  Generator().seed(seed);
}

SInt32 RunTimeRandom(SInt32 range) {
  if (range <= 0) return 0;
  std::lock_guard guard(lock);
  return std::uniform_int_distribution<SInt32>(0, range - 1)(Generator());
}

double RunTimeRandomFraction() {
  std::lock_guard guard(lock);
  return std::uniform_real_distribution<double>(0.0, 1.0)(Generator());
}
