// A control's accessible object: the system's standard one for its window (CreateStdAccessibleObject),
// wrapped so that the name, role and default action come from the control's facts, and handed to screen
// readers on WM_GETOBJECT through a window subclass.
#include "UAccessible.h"

#include <commctrl.h>
#include <oleacc.h>

#include <utility>

// The interfaces' ids by __uuidof: both oleacc's and uuid's libraries define IID_IAccessible, and a program
// that links both may not name it.
namespace {

bool IsSelf(const VARIANT& child) {
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// Returns a copy of text for the caller to free, or E_OUTOFMEMORY.
HRESULT Give(const std::wstring& text, BSTR* out) {
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The system's accessible object of a control, with the facts in place of its own answers about itself
// (CHILDID_SELF); everything else, and every answer about its items, is the system's.
class TAccessibleControl final : public IAccessible {
public:
    // The object keeps a copy of the facts: a reader may hold it after the control is gone.
    TAccessibleControl(HWND control, IAccessible* system, TAccessibleFacts facts)
        : control_(control), system_(system), facts_(std::move(facts)) {}

    // IUnknown. The interfaces beyond IAccessible (IEnumVARIANT, IOleWindow) are the system object's.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        if (id == __uuidof(IUnknown) || id == __uuidof(IDispatch) || id == __uuidof(IAccessible)) {
            *object = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        return system_->QueryInterface(id, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = InterlockedDecrement(&references_);
        if (left == 0) {
            system_->Release();
            delete this;
        }
        return left;
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return system_->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
        return system_->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID id, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override {
        return system_->GetIDsOfNames(id, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID id, LCID locale, WORD flags, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override {
        return system_->Invoke(member, id, locale, flags, parameters, result, exception, argumentError);
    }

    // IAccessible: the facts about the control itself.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (IsSelf(child) && !facts_.Name.empty())
            return Give(facts_.Name, name);
        return system_->get_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        if (IsSelf(child) && facts_.Role != 0) {
            role->vt = VT_I4;
            role->lVal = facts_.Role;
            return S_OK;
        }
        return system_->get_accRole(child, role);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        if (IsSelf(child) && !facts_.DefaultAction.empty())
            return Give(facts_.DefaultAction, action);
        return system_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        if (!IsSelf(child) || facts_.DefaultAction.empty())
            return system_->accDoDefaultAction(child);
        // Posted, so the reader's call returns before the handler runs (it may open a dialog).
        const HWND root = GetAncestor(control_, GA_ROOT);
        return PostMessageW(root, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control_), BN_CLICKED),
                            reinterpret_cast<LPARAM>(control_))
                   ? S_OK
                   : E_FAIL;
    }

    // IAccessible: the system's answers.
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return system_->get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override { return system_->get_accChildCount(count); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
        return system_->get_accChild(child, object);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return system_->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
        return system_->get_accDescription(child, description);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return system_->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return system_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        return system_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
        return system_->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return system_->get_accFocus(child); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
        return system_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override { return system_->accSelect(flags, child); }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
        return system_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        return system_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT* child) override {
        return system_->accHitTest(left, top, child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
        return system_->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return system_->put_accValue(child, value);
    }

private:
    ~TAccessibleControl() = default;

    HWND control_;
    IAccessible* system_; // owned: one reference
    const TAccessibleFacts facts_;
    LONG references_ = 1;
};

LRESULT CALLBACK AccessibleProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto* facts = reinterpret_cast<TAccessibleFacts*>(data);
    switch (message) {
    case WM_GETOBJECT:
        // Only the control's own client object; OBJID_CLIENT arrives in the low 32 bits.
        if (static_cast<LONG>(lParam) == OBJID_CLIENT) {
            IAccessible* system = nullptr;
            if (SUCCEEDED(CreateStdAccessibleObject(control, OBJID_CLIENT, __uuidof(IAccessible),
                                                    reinterpret_cast<void**>(&system)))) {
                auto* accessible = new TAccessibleControl(control, system, *facts);
                const LRESULT result = LresultFromObject(__uuidof(IAccessible), wParam, accessible);
                accessible->Release();
                return result;
            }
        }
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(control, AccessibleProc, 0);
        delete facts;
        break;
    default:
        break;
    }
    return DefSubclassProc(control, message, wParam, lParam);
}

} // namespace

void SetAccessibleFacts(HWND control, TAccessibleFacts facts) {
    SetWindowSubclass(control, AccessibleProc, 0, reinterpret_cast<DWORD_PTR>(new TAccessibleFacts(std::move(facts))));
}
