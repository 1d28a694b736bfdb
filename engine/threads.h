// Two helpers for work spread over threads, shared by the engine, the decoder and the
// window: how many processors there are to spread it over, and a call carried out on
// another thread while the caller waits.
#pragma once

#include <cstdint>
#include <functional>

class QObject;

// The processors this process may run on (its affinity mask, at most the machine's
// count), at least 1. Any thread.
int32_t AvailableProcessors();

// Runs F on the thread Context lives in and returns once it has run: directly when
// called there, else as a blocking call through that thread's event loop, which must
// be running meanwhile (a thread that waits for the caller deadlocks; a Context whose
// thread has ended runs nothing, and the call returns at once). An exception
// of F is raised again here, never inside the other thread's event loop.
void RunOnThreadOf(QObject& Context, const std::function<void()>& F);
