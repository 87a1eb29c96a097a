/* libzovacap.so: the capture driver library.
 *
 * The driver host (the half of the capture driver that speaks to the capture service) calls this library
 * through one table of 23 entries, `dd1632_ThunkData32`, and receives finished buffers back through the one
 * callback it installs in `CapT3216_ThunkData32`. Both are plain C so that a host can bind them with dlsym.
 *
 * Conventions
 *  - Every entry returns a 32-bit result. The device dispatcher (entry 10) returns a status word:
 *    ZOVACAP_OK, ZOVACAP_FAILED, or one of the ZOVACAP_E_* words below.
 *  - Pointers are flat pointers of the host process. Where the capture service names a buffer header by a
 *    16:16 address, the host passes any 32-bit token of its own instead (ZOVACAP_ADD_BUFFER's in size); the
 *    library hands the same token back in ZOVACAP_MM_DRVM_DATA and never interprets it.
 *  - Window handles (entries 14, 15 and ZOVACAP_SET_WINDOW) are 32-bit tokens of the host; the library
 *    asks the host about them through the services of `CapT3216_ThunkData32` (place on the screen, painting).
 *  - The library's load sequence (scan-line keys, display device with "CardNum", register window) runs
 *    once, on the first call of any entry, so a host sets up its prefix first. A host calls
 *    `dd1632_ThunkData32.Loaded()` before anything else.
 *
 * Threads: the entries are called from the host's thread(s), one call at a time. The callback is made from
 * the library's capture threads while a stream runs; it must not call back into the library's entries
 * except ZOVACAP_ADD_BUFFER through entry 10 (which is how a host re-queues a buffer it has consumed).
 */
#ifndef VISTREL_CAPDRIVER_ZOVACAP_H
#define VISTREL_CAPDRIVER_ZOVACAP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status words of the device dispatcher ----------------------------------------------------------- */
#define ZOVACAP_OK 0x00000000u
#define ZOVACAP_FAILED 0xFFFFFFFFu
#define ZOVACAP_E_QUEUE_FULL 0xFF000001u    /* 32 buffers are queued already */
#define ZOVACAP_E_NO_DC_TIMEOUT 0xFF000002u /* no display device context, or a wait timed out */
#define ZOVACAP_E_FRAME_EVENT 0xFF000003u   /* the frame event could not be created or shared */
#define ZOVACAP_E_THREAD 0xFF000004u        /* a capture thread could not be created */
#define ZOVACAP_E_STANDARD 0xFF000005u      /* standard index above 7 */
#define ZOVACAP_E_WIDTH 0xFF000006u         /* width not supported, or the caller's buffer is too small */
#define ZOVACAP_E_OUTPUT_TYPE 0xFF000007u   /* output type not supported */
#define ZOVACAP_E_FRAME_COPY 0xFF000008u    /* the display driver refused the frame copy */
#define ZOVACAP_E_TWICE 0xFF000009u         /* start (or open) called twice */
#define ZOVACAP_E_NOT_STARTED 0xFF00000Au   /* stop (or close) without start (open) */
#define ZOVACAP_E_NO_MEMORY 0xFF00000Bu     /* out of memory */

/* ---- Device dispatcher codes (entry 10) -------------------------------------------------------------- */
#define ZOVACAP_OPEN 7321u         /* -; allocates the grab area, creates the display device context */
#define ZOVACAP_CLOSE 7322u        /* -; frees them */
#define ZOVACAP_PROBE 7333u        /* out[0] = 0 when the capture device answered, else 0xFFFFFFFF */
#define ZOVACAP_ADD_BUFFER 7341u   /* in = ZovaCapVideoHdr*, in size = host token, out = data area */
#define ZOVACAP_END_STREAM 7342u   /* stops the threads, closes the capture device and stream file */
#define ZOVACAP_BEGIN_STREAM 7345u /* in = ZovaCapStreamBlock* (uint32_t[9] at least) */
#define ZOVACAP_FLUSH 7346u        /* every queued buffer comes back done, bytes used 0 */
#define ZOVACAP_START 7347u
#define ZOVACAP_STOP 7348u
#define ZOVACAP_GRAB 7351u        /* in = ZovaCapVideoHdr*, in size = size code, out size = output type */
#define ZOVACAP_GET_QUALITY 7361u /* out[0] = quantiser + 256 * group limit; out size >= 4 */
#define ZOVACAP_SET_QUALITY 7362u /* in size = quantiser (low byte, 4-32) + 256 * group limit (24-64) */
#define ZOVACAP_QUALITY_PRESET                                                                               \
    7363u                        /* in size = preset 0-10; out[0] = preset used, out[1] = quality word       \
                                  */
#define ZOVACAP_SET_WINDOW 7380u /* in[0] = the video window */

/* ---- Messages of the callback -------------------------------------------------------------------------- */
#define ZOVACAP_MM_DRVM_DATA 978u  /* a buffer is done; parameter = the host token of its header */
#define ZOVACAP_MM_DRVM_ERROR 979u /* fields were lost; parameter = how many */

/* ---- Output types of a stream (begin stream in[7], grab out size) ---------------------------------- */
#define ZOVACAP_OUTPUT_Y8 0u     /* 8 bits per pixel, Y / 4, bottom-up */
#define ZOVACAP_OUTPUT_RGB555 1u /* 16 bits per pixel, bottom-up */
#define ZOVACAP_OUTPUT_BGR24 2u  /* 24 bits per pixel, bottom-up */
#define ZOVACAP_OUTPUT_UYVY 3u   /* the card's picture unchanged, top-down; no worker thread */
#define ZOVACAP_OUTPUT_ZOV2 4u   /* the system's compressed format */

/* ---- Buffer header flags -------------------------------------------------------------------------- */
#define ZOVACAP_VHDR_DONE 0x1u
#define ZOVACAP_VHDR_INQUEUE 0x4u
#define ZOVACAP_VHDR_KEYFRAME 0x8u

/* The flat view of the capture service's buffer header. */
typedef struct ZovaCapVideoHdr {
    uint8_t* lpData;         /* the data area */
    uint32_t dwBufferLength; /* its size in bytes */
    uint32_t dwBytesUsed;    /* filled by the library */
    uint32_t dwTimeCaptured; /* milliseconds since the stream started */
    uintptr_t dwUser;        /* the host's own word; never touched */
    uint32_t dwFlags;        /* ZOVACAP_VHDR_* */
    uintptr_t dwReserved[4];
} ZovaCapVideoHdr;

/* Begin stream (7345) block: 32-bit words. */
typedef struct ZovaCapStreamBlock {
    uint32_t frameEvent;    /* [0] out: handle of the frame event (for the host's information) */
    uint32_t width;         /* [1] */
    uint32_t height;        /* [2] */
    uint32_t frameInterval; /* [3] the host's frame interval in microseconds: it keeps the first picture of
                               each interval, so the library delivers only those; 0 delivers every field */
    uint32_t reserved4;     /* [4] */
    uint32_t flags;         /* [5] */
    uint32_t standard;      /* [6] video standard index 0-7 */
    uint32_t outputType;    /* [7] ZOVACAP_OUTPUT_* */
    uint32_t writeStream;   /* [8] 1: write a stream file (reference records go to the buffers) */
} ZovaCapStreamBlock;

/* A rectangle in screen pixels, right and bottom exclusive. */
typedef struct ZovaCapRect {
    int32_t left, top, right, bottom;
} ZovaCapRect;

/* One filled band of a window's client area (client coordinates); colour 0x00RRGGBB. */
typedef struct ZovaCapFill {
    ZovaCapRect rect;
    uint32_t colour;
} ZovaCapFill;

/* ---- The call back into the host ------------------------------------------------------------------- */
typedef void (*ZovaCapCallback)(void* context, uint32_t message, uint32_t parameter);

/* What the host gives the library: the one callback and the few window services the driver needs.
 * Any service may be null: the library then behaves as with a window it cannot see. */
typedef struct ZovaCapHostServices {
    void* context;
    /* MM_DRVM_DATA / MM_DRVM_ERROR; called from the capture threads. */
    ZovaCapCallback callback;
    /* The client area of a window in screen coordinates; 0 when the window is unknown. */
    int32_t (*WindowClientRect)(void* context, uint32_t window, ZovaCapRect* client);
    /* The display device name of the monitor nearest to the window (NUL-terminated); 0 when unknown. */
    int32_t (*WindowMonitor)(void* context, uint32_t window, char* name, uint32_t nameSize,
                             ZovaCapRect* monitor);
    /* Fill parts of the client area, then draw text lines centred (white on black) when lineCount > 0. */
    void (*PaintWindow)(void* context, uint32_t window, const ZovaCapFill* fills, uint32_t fillCount,
                        const char* const* lines, uint32_t lineCount);
    /* A message box; flags: 1 topmost, 2 warning icon. */
    void (*MessageBox)(void* context, const char* text, const char* caption, uint32_t flags);
} ZovaCapHostServices;

typedef struct ZovaCapCallbackBlock {
    /* Installs the host's services (copied); null removes them. Returns 1. */
    uint32_t (*Connect)(const ZovaCapHostServices* services);
    /* The callback switch (initially on): while off no callback is made. */
    void (*SetCallbackEnabled)(uint32_t on);
} ZovaCapCallbackBlock;

/* ---- The 23 entries ------------------------------------------------------------------------------------ */
typedef struct ZovaCapEntryTable {
    uint32_t entryCount; /* 23 */
    /* True when the load sequence completed (otherwise the host must not use the library). */
    uint32_t (*Loaded)(void);

    uint32_t (*HasMmx)(void);                             /* 0: 1/0 */
    uint32_t (*HasCpuid)(void);                           /* 1: 1/0 */
    uint32_t (*DirectXNewEnough)(void);                   /* 2: 1/0 */
    uint32_t (*FindDecoder)(void);                        /* 3: 1/0; keeps the bus address found */
    uint32_t (*Entry4)(void);                             /* 4: 0 */
    uint32_t (*GetRegisterWord1810)(uint32_t* out);       /* 5: 1 */
    uint32_t (*GetBufferWords)(uint32_t* a, uint32_t* b); /* 6: 1 */
    uint32_t (*Entry7)(void);                             /* 7: 1 */
    uint32_t (*Entry8)(void);                             /* 8: 1 */
    uint32_t (*GetProbeWord)(void);                       /* 9: fourth word of the model probe */
    uint32_t (*DeviceControl)(uint32_t code, void* in, uint32_t inSize, void* out,
                              uint32_t outSize);                      /* 10: status word */
    uint32_t (*Entry11)(void* pointer, uint16_t word);                /* 11: 0 */
    uint32_t (*SetVideoAttribute)(uint16_t attribute, uint8_t value); /* 12: 1/0 */
    uint32_t (*HideOverlay)(void);                                    /* 13: 1/0 */
    uint32_t (*PlaceOverlay)(uint32_t window);                        /* 14: 1/0; 0 keeps the old window */
    uint32_t (*CheckSurfaces)(uint32_t window);                       /* 15: 1/0; 0 keeps the old window */
    uint32_t (*StopVideoPort)(void);                                  /* 16: 1/0 */
    uint32_t (*StartVideoPort)(uint16_t sizeCode);                    /* 17: 1/0; size code 0-8 */
    uint32_t (*CreateVideoPort)(void);                                /* 18: 1/0 */
    uint32_t (*ReleaseDirectDraw)(void);                              /* 19: 1 */
    uint32_t (*InitDirectDraw)(int16_t quiet);                        /* 20: 1/0 */
    uint32_t (*DecoderOutputOff)(void);                               /* 21: 1 */
    uint32_t (*DecoderStartup)(void);                                 /* 22: 1 */
} ZovaCapEntryTable;

#if defined(__GNUC__)
#define ZOVACAP_EXPORT __attribute__((visibility("default")))
#else
#define ZOVACAP_EXPORT
#endif

/* Calls from the host into the library. */
ZOVACAP_EXPORT extern const ZovaCapEntryTable dd1632_ThunkData32;
/* The one call from the library back into the host. */
ZOVACAP_EXPORT extern const ZovaCapCallbackBlock CapT3216_ThunkData32;

#ifdef __cplusplus
}
#endif

#endif /* VISTREL_CAPDRIVER_ZOVACAP_H */
