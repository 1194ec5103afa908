// Test support: runs work on a thread with the stack the engine must fit in: 512 KiB in an optimised build,
// the default 8 MiB where the sanitizers enlarge every frame.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace duru::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kEngineStackBytes = std::size_t{8} << 20;
#else
inline constexpr std::size_t kEngineStackBytes = std::size_t{512} << 10;
#endif

// Runs `work` to its end on a thread with `bytes` of stack; false when the thread could not be started.
inline bool run_on_stack(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, bytes);
  auto body = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  pthread_t thread;
  const bool started =
      pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attributes);
  if (started) pthread_join(thread, nullptr);
  return started;
}

}  // namespace duru::testing
