#pragma once
// Portable host records and result codes: what travels between the host
// binding and the plug-in object through the win_ems_* entries. Texts are C
// strings, files are POSIX paths. Every record starts with its size word; the
// kSize constants are the values the host interface defines for them (they
// mark the record's version; on a 64-bit build they are not sizeof).

#include <cstdint>

// Host result codes, answered by every entry and dispatch operation.
enum : int32_t {
    EMSR_OK = 0,
    EMSR_UNKNOWN_FAIL = 1,    // failure; also: junk work refused after a failure
    EMSR_CANT_TRANS = 2,      // the translator declines this message
    EMSR_INVALID = 3,         // invalid attacher or special id
    EMSR_NOW = 10,            // translate now
    EMSR_USER_CANCELLED = 11, // declined by the user
    EMSR_DATA_UNCHANGED = 12, // the output file is not a translation of the input
};

// The plug-in's own interface version, stored by win_ems_plugin_version.
constexpr short kEmsPluginVersion = 5;

// Icon suite handle of the stand-in platform (LoadIcon's answer), or null.
typedef void *emsIconHandle;

struct emsAddressS {
    static constexpr int32_t kSize = 16;
    int32_t size;
    char *address;
    char *realname;
    emsAddressS *next;
};

struct emsMIMEparamS {
    static constexpr int32_t kSize = 16;
    int32_t size;
    char *name;
    char *value;
    emsMIMEparamS *next;
};

struct emsMIMEtypeS {
    static constexpr int32_t kSize = 28;
    int32_t size;
    char *version;
    char *type;
    char *subtype;
    emsMIMEparamS *params;
    char *contentDisp;
    emsMIMEparamS *contentParams;
};

struct emsHeaderDataS {
    static constexpr int32_t kSize = 28;
    int32_t size;
    emsAddressS *to;
    emsAddressS *from;
    char *subject;
    emsAddressS *cc;
    emsAddressS *bcc;
    char *rawHeaders; // CR LF line ends
};

struct emsDataFileS {
    static constexpr int32_t kSize = 20;
    int32_t size;
    int32_t context;
    emsMIMEtypeS *mimeInfo; // null when the host gives none
    emsHeaderDataS *header;
    char *file;
};

// Progress of one translation, handed to the host's progress function.
struct emsProgressDataS {
    static constexpr int32_t kSize = 12;
    int32_t size;
    int32_t value; // -1: no value
    char *message;
};
typedef emsProgressDataS win_emsProgressDataS;
typedef short (*emsProgress)(emsProgressDataS *);

// --- data records of the host callbacks --------------------------------------

// Allocation function handed to callbacks that return memory (EmsPlugin::ems_allocate):
// stores a new block through the first argument, answers 0, non-zero when it has none.
typedef int (*emsAllocate)(void **, unsigned long);

// A mailbox named through a callback. As a get-mailbox result: kind 4, the full
// POSIX path, extra 0; as a parent folder: the path relative to "Mail Folder".
struct win_emsMailBoxS {
    int32_t kind;
    char *path;
    int32_t extra;
};

struct win_emsRegenerateDataS {
    static constexpr int32_t kSize = 8;
    int32_t size;
    int32_t kind; // 0 or 1
};

struct win_emsGetMailBoxDataS {
    static constexpr int32_t kSize = 16;
    int32_t size;
    int32_t word; // passed to the host unchanged
    char *prompt;
    win_emsMailBoxS *result;
};

struct win_emsCreateMailBoxDataS {
    static constexpr int32_t kSize = 20;
    int32_t size;
    win_emsMailBoxS *parent; // null: the mailbox folder itself
    char *name;
    int32_t flag; // its low byte is passed to the host
    void *result; // not written by the binding
};

struct emsCreateMessageDataS {
    static constexpr int32_t kSize = 16;
    int32_t size;
    char *file; // heap copy, handed over to the host
    int32_t reserved1;
    int32_t reserved2;
};

typedef short (*emsGetMailBoxCB)(emsAllocate, win_emsGetMailBoxDataS *);
typedef short (*emsRegenerateCB)(win_emsRegenerateDataS *);
typedef short (*emsCreateMailBoxCB)(emsAllocate, win_emsCreateMailBoxDataS *);
typedef short (*emsCreateMessageCB)(emsCreateMessageDataS *);
typedef void (*emsUnusedCB)(); // an entry this platform never fills

// The host's callback table: size word, then entries 1 to 16. A caller tests
// an entry for null before calling it.
struct emsCallBackS {
    static constexpr int32_t kSize = 68; // size word and 16 entries of 32 bits
    static constexpr int kEntries = 16;
    int32_t size;
    emsUnusedCB cb01;
    emsGetMailBoxCB EMSGetMailBoxCB; // entry 2
    emsUnusedCB cb03;
    emsUnusedCB cb04;
    emsRegenerateCB EMSRegenerateCB; // entry 5
    emsUnusedCB cb06;
    emsUnusedCB cb07;
    emsUnusedCB cb08;
    emsUnusedCB cb09;
    emsUnusedCB cb10;
    emsUnusedCB cb11;
    emsCreateMailBoxCB EMSCreateMailBoxCB; // entry 12
    emsCreateMessageCB EMSCreateMessageCB; // entry 13, empty on this platform
    emsUnusedCB cb14;
    emsUnusedCB cb15;
    emsUnusedCB cb16;
};

// --- records of the entries ----------------------------------------------------

struct emsMailConfigS {
    static constexpr int32_t kSize = 36;
    int32_t size;
    int32_t *mainWindow; // points to the host window handle; a word holding 0 here
    char *configDir;
    emsAddressS userAddr; // held in the record; the list goes on through next
    emsCallBackS *callBacks;
    int16_t reserved; // 0; not read by the plug-in
};

struct emsPluginInfoS {
    static constexpr int32_t kSize = 40;
    int32_t size; // set by the caller
    int32_t numTrans;
    int32_t numAttach;
    int32_t numSpecials;
    char *desc; // heap string of the plug-in
    int32_t id;
    emsIconHandle icon;
    int32_t reserved1; // not filled by the plug-in
    int32_t reserved2;
    int32_t idleTimeFreq; // written only when size > 36
};

struct emsTranslatorS {
    static constexpr int32_t kSize = 28;
    int32_t size;
    int32_t id; // 1-based
    int32_t type;
    int32_t flags;
    char *desc; // heap string of the plug-in
    emsIconHandle icon;
    char *properties;
};

struct emsMenuS {
    static constexpr int32_t kSize = 20;
    int32_t size;
    int32_t id; // 1-based
    char *desc; // heap string of the plug-in
    emsIconHandle icon;
    int32_t flags;
};

struct emsMessageInfoS {
    static constexpr int32_t kSize = 32;
    int32_t size;
    int32_t messageID; // two host identifiers, passed through
    int32_t mailboxID;
    int32_t textKind; // 0, 1 or 2
    emsHeaderDataS *header;
    emsMIMEtypeS *textType;
    int32_t bodyLength;
    char *body; // not NUL-terminated; lone CRs turned into LF
};

// Context bits of emsJunkInfoS, as the junk hooks log them.
enum : int32_t {
    EMS_JUNK_ON_ARRIVAL = 1,
    EMS_JUNK_RESCORE = 2,
    EMS_JUNK_IS_JUNK = 4,
    EMS_JUNK_NOT_JUNK = 8,
    EMS_JUNK_USER_INIT = 16,
};

struct emsJunkInfoS {
    static constexpr int32_t kSize = 12;
    int32_t size;
    int32_t context;
    int32_t pluginID; // copied from the host
};

struct emsJunkScoreS {
    static constexpr int32_t kSize = 8;
    int32_t size;
    int8_t score; // -1 to 100
    int8_t pad[3];
};

struct emsResultStatusS {
    static constexpr int32_t kSize = 16;
    int32_t size;
    char *desc;
    char *error;
    int32_t code;
};

struct emsIdleDataS {
    static constexpr int32_t kSize = 16;
    int32_t size;
    int32_t flags;  // bit 0: a user interface may be shown during this call
    int32_t period; // in: the current period; out: the period asked for
    int32_t unused;
};
constexpr int32_t EMSFIDLE_UI_ALLOWED = 1;

// Not interpreted by any part of the plug-in.
struct emsEudoraModeNotificationDataS {
    static constexpr int32_t kSize = 8;
    int32_t size;
    int32_t mode;
};
