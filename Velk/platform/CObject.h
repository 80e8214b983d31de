// The root class of the device handle: the few virtual functions an application's class
// library expects of its objects, and nothing more.
#pragma once

#include "Velk/VelkExport.h"

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    unsigned int m_wSchema;
    const CRuntimeClass* m_pBaseClass;
};

class CArchive;
class CDumpContext;

class VELK_API CObject {
public:
    // Virtual table order matters to applications that bind by layout: run-time class,
    // destructor, serialise, validity check, dump.
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject();
    virtual void Serialize(CArchive& ar);
    virtual void AssertValid() const;
    virtual void Dump(CDumpContext& dc) const;

    static const CRuntimeClass classCObject;

protected:
    CObject() = default;

public:
    // Objects of the class library are not copied: a copied handle would close its device twice.
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};
