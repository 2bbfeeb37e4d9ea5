// ThreadSanitizer annotations for memory that third-party libraries hand between threads with
// synchronization ThreadSanitizer cannot see (they are not built with it): JACK's lock-free ring
// buffers, and the MIDI port buffers that the JACK server passes from client to client in the
// order of its graph. Without them every message through JACK would be reported as a race.
//
// CUnseenHandOff turns the checks of the calling thread off for its lifetime. Keep its scope to
// the copy into or out of such memory: nothing of this program's own state may happen inside.
// In builds without ThreadSanitizer it is empty and costs nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define CANTORIX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CANTORIX_TSAN 1
#endif
#endif

#ifdef CANTORIX_TSAN
// The dynamic annotations that the ThreadSanitizer runtime provides.
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);

class CUnseenHandOff {
public:
    CUnseenHandOff() {
        AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
        AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    }
    ~CUnseenHandOff() {
        AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    }
    CUnseenHandOff(const CUnseenHandOff&) = delete;
    CUnseenHandOff& operator=(const CUnseenHandOff&) = delete;
};
#else
class CUnseenHandOff {};
#endif
