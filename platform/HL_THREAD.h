// The thread layer: the main thread, threads that may share the main OpenGL
// context, and alerts raised off the main thread carried back to it.
#pragma once
#include <cstdint>

#include "platform/UTL_thread.h"
#include "platform/UTL_threadpool.h"
#include "platform/services.h"

bool THREAD_is_main_thread();
bool THREAD_is_inited();
// Records the calling thread as the main one and makes the alert queues;
// "--lock_main_thread" pins it to the first processor.
void THREAD_init();
// Makes THREAD_pool (workers only with threaded OpenGL) and the run loop.
void THREAD_init_workers();
// Stops the pool, frees the run loop and the alert queues.
void THREAD_cleanup();

// Starts function(argument) on a new thread; returns once that thread has
// settled its OpenGL context (share_gl asks for one sharing the main
// context's lists) and is about to call the function.
void THREAD_spawn(UTL_thread_proc function, void* argument, UTL_thread_handle* handle, uint32_t* thread_id,
                  UTL_thread_handle* handle_copy, int share_gl);
// The procedure THREAD_spawn starts; catches what escapes the function.
uint32_t THREAD_start_proc(void* start_block);
// Inside a catch handler: a new internal-error record of what was caught
// (an exce_class keeps its lines; other failures get the layer's own), or
// null when what was caught is the thread being ended: the handler must
// then rethrow.
exce_class* THREAD_escaped_record();

// Queues a copy of the record for the main thread: code 1 on the info
// queue, 2 and 3 on the error queue (then a thread other than the main one
// ends); other codes queue nothing.
void THREAD_post_exception(const exce_class& record);
// On the main thread: reports and deletes every record of the error queue,
// then with with_info those of the info queue.
void THREAD_pump_exceptions(bool with_info);
