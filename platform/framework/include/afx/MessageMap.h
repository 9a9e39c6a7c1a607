// SPDX-License-Identifier: MIT
// Message maps: a static table of command handlers per class, chained to the base class's table.
// A handler is looked up by message, notification code and control id, walking the chain from the
// most derived class upward; the first matching row wins.
#ifndef AFX_MESSAGE_MAP_H
#define AFX_MESSAGE_MAP_H

#include <rt/Types.h>

#include <type_traits>

class CCmdTarget;

// Every handler is stored as a plain member function of CCmdTarget; the entry macros convert from
// the derived class's member type, so a handler of any other signature does not compile.
using AFX_PMSG = void (CCmdTarget::*)();

struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // 0 ends the table
    UINT nCode;
    UINT nID;
    UINT nLastID;
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)(); // nullptr at the root
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define afx_msg

// Command notification used by ON_COMMAND; equal to BN_CLICKED as on the original platform.
#define CN_COMMAND 0

#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
                                                                                                   \
public:                                                                                            \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                            \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
        using ThisClass = theClass;                                                                \
        using TheBaseClass = baseClass;                                                            \
        static const AFX_MSGMAP_ENTRY kEntries[] = {

#define AFX_MSGMAP_HANDLER(memberFxn)                                                              \
    static_cast<AFX_PMSG>(static_cast<void (ThisClass::*)()>(&ThisClass::memberFxn))

#define ON_COMMAND(id, memberFxn)                                                                  \
    {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id),                         \
     AFX_MSGMAP_HANDLER(memberFxn)},

#define ON_BN_CLICKED(id, memberFxn)                                                               \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), static_cast<UINT>(id),                         \
     AFX_MSGMAP_HANDLER(memberFxn)},

#define END_MESSAGE_MAP()                                                                          \
    { 0, 0, 0, 0, nullptr }                                                                        \
    }                                                                                              \
    ;                                                                                              \
    static_assert(std::is_base_of_v<TheBaseClass, ThisClass>,                                      \
                  "the map's base is not a base class");                                           \
    static const AFX_MSGMAP kMap = {&TheBaseClass::GetThisMessageMap, &kEntries[0]};               \
    return &kMap;                                                                                  \
    }

#endif
