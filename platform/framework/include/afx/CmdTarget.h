// SPDX-License-Identifier: MIT
// CObject and CCmdTarget: the root of the framework's classes and the message-map dispatcher.
#ifndef AFX_CMD_TARGET_H
#define AFX_CMD_TARGET_H

#include <afx/MessageMap.h>

class CObject {
public:
    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
    virtual ~CObject();
};

class CCmdTarget : public CObject {
public:
    CCmdTarget() = default;
    ~CCmdTarget() override;

    // Finds the handler for (WM_COMMAND, code, id) in this object's map chain and calls it.
    // Returns TRUE when a handler ran, FALSE when no row matched.
    virtual BOOL OnCmdMsg(UINT id, int code);

    virtual const AFX_MSGMAP* GetMessageMap() const;

    // The row that would handle (message, code, id), or nullptr; exposed for lookups without a
    // call.
    static const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code,
                                                    UINT id);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
};

#endif
