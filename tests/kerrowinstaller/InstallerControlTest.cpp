// The control as a page sees it, in process: identity, interfaces and
// reference counts, object safety, properties and their defaults, the
// dispatch side, the property bag's load order, and the command lines.
#include "CInstallWindows.h"
#include "CInstaller.h"
#include "CInstallerFactory.h"
#include "LaunchArguments.h"
#include "LaunchPolicy.h"

#include "CComModule.h"
#include "CComPtr.h"
#include "KerrowGuids.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

CComPtr<IInstaller> NewControl(const std::string &base = "http://127.0.0.1:18080")
{
    CComPtr<IInstaller> control;
    control.Attach(CInstaller::Create(base, "", std::make_unique<CInstallWindows>()));
    return control;
}

CInstaller &Impl(const CComPtr<IInstaller> &control)
{
    return *static_cast<CInstaller *>(control.Get());
}

// A property bag with the given entries that records what the control read,
// in its order.
class CRecordingBag final : public IPropertyBag {
public:
    explicit CRecordingBag(std::map<std::string, std::string> values) : m_values(std::move(values)) {}
    HRESULT QueryInterface(REFIID riid, void **ppv) noexcept override
    {
        *ppv = riid == IID_IUnknown || riid == IID_IPropertyBag ? this : nullptr;
        return *ppv != nullptr ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() noexcept override { return 2; }
    ULONG Release() noexcept override { return 1; }
    HRESULT Read(const OLECHAR *name, VARIANT *value, IErrorLog *) noexcept override
    {
        const std::string key = BstrToUtf8(const_cast<BSTR>(name));
        read.push_back(key);
        const auto it = m_values.find(key);
        if (it == m_values.end())
            return E_INVALIDARG;
        VariantClear(value);
        value->vt = VT_BSTR;
        value->bstrVal = Utf8ToBstr(it->second);
        return S_OK;
    }
    HRESULT Write(const OLECHAR *, VARIANT *) noexcept override { return E_NOTIMPL; }

    std::vector<std::string> read;

private:
    std::map<std::string, std::string> m_values;
};

std::string Text(BSTR value)
{
    std::string text = BstrToUtf8(value);
    SysFreeString(value);
    return text;
}

} // namespace

TEST(KerrowComLayer, GuidsBstrAndVariants)
{
    EXPECT_EQ(GuidToString(CLSID_Installer), "{E8E20D57-3D5B-4A2D-B710-252900B66685}");
    EXPECT_EQ(GuidToString(IID_IInstaller), "{EF4D5C09-7A7C-4984-8DE7-02E8C4B2E8BD}");
    EXPECT_EQ(GuidToString(LIBID_KERROWINSTALLERLib), "{788F8DBB-55C9-44FC-BF2D-49D42DB289C8}");
    EXPECT_EQ(GuidToString(APPID_KerrowInstaller), "{DE0A412C-8054-4859-B44D-D8F4C8F6FF34}");
    EXPECT_EQ(GuidToString(DIID__DIInstallerEvent), "{51180508-7064-4738-8C88-6AAC34626311}");
    EXPECT_EQ(GuidToString(IID_IInstallerEvent), "{5BD3B2AD-10E0-4A9F-A056-84CFB4A50D53}");
    ASSERT_TRUE(GuidFromString("{e8e20d57-3d5b-4a2d-b710-252900b66685}"));
    EXPECT_TRUE(*GuidFromString("{e8e20d57-3d5b-4a2d-b710-252900b66685}") == CLSID_Installer);
    EXPECT_FALSE(GuidFromString("{E8E20D57-3D5B-4A2D-B710-252900B6668}"));
    EXPECT_FALSE(GuidFromString("{E8E20D57+3D5B-4A2D-B710-252900B66685}"));

    const CComBSTR korean("벨모개인방송 😀");
    EXPECT_EQ(SysStringLen(korean.Get()), 9u); // the emoji takes two code units
    EXPECT_EQ(korean.Utf8(), "벨모개인방송 😀");
    EXPECT_EQ(BstrToUtf8(nullptr), "");

    const struct {
        const char *text;
        VARTYPE vt;
        HRESULT hr;
        long value;
    } cases[] = {{"7000", VT_I4, S_OK, 7000},
                 {" -12 ", VT_I2, S_OK, -12},
                 {"32767", VT_I2, S_OK, 32767},
                 {"32768", VT_I2, DISP_E_OVERFLOW, 0},
                 {"70000", VT_I4, S_OK, 70000},
                 {"99999999999", VT_I4, DISP_E_OVERFLOW, 0},
                 {"7000abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
                 {"", VT_I4, DISP_E_TYPEMISMATCH, 0},
                 {"0x10", VT_I4, DISP_E_TYPEMISMATCH, 0}};
    for (const auto &c : cases) {
        CComVariant text{std::string_view(c.text)};
        CComVariant number;
        EXPECT_EQ(VariantChangeType(&number, &text, c.vt), c.hr) << c.text;
        if (c.hr == S_OK) {
            EXPECT_EQ(c.vt == VT_I2 ? number.iVal : number.lVal, c.value) << c.text;
        }
    }
    CComVariant number(static_cast<LONG>(64002));
    CComVariant text;
    ASSERT_EQ(VariantChangeType(&text, &number, VT_BSTR), S_OK);
    EXPECT_EQ(BstrToUtf8(text.bstrVal), "64002");
}

TEST(KerrowControl, FactoryInterfacesAndReferences)
{
    const long before = CComModule::LockCount();
    {
        CComPtr<IClassFactory> factory;
        factory.Attach(CInstallerFactory::Create("http://127.0.0.1:1", "",
                                                 [] { return std::make_unique<CInstallWindows>(); }));
        ASSERT_TRUE(factory);
        EXPECT_EQ(CComModule::LockCount(), before + 1);

        CComPtr<IInstaller> control;
        EXPECT_EQ(
            factory->CreateInstance(static_cast<IUnknown *>(factory.Get()), IID_IInstaller, control.Out()),
            CLASS_E_NOAGGREGATION);
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, control.Out()), E_NOINTERFACE);
        EXPECT_EQ(CComModule::LockCount(), before + 1) << "a refused object is gone again";
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IInstaller, control.Out()), S_OK);
        EXPECT_EQ(CComModule::LockCount(), before + 2);

        // Every interface it answers leads back to the same object.
        for (const IID *iid : {&IID_IUnknown, &IID_IDispatch, &IID_IInstaller, &IID_IObjectSafety,
                               &IID_IPersist, &IID_IPersistPropertyBag, &IID_IInstallerResult}) {
            CComPtr<IUnknown> other;
            ASSERT_EQ(control.QueryInterface(*iid, other), S_OK) << GuidToString(*iid);
            CComPtr<IUnknown> identity;
            ASSERT_EQ(other.QueryInterface(IID_IUnknown, identity), S_OK);
            CComPtr<IUnknown> mine;
            control.QueryInterface(IID_IUnknown, mine);
            EXPECT_EQ(identity.Get(), mine.Get()) << GuidToString(*iid);
        }
        CComPtr<IUnknown> none;
        EXPECT_EQ(control.QueryInterface(IID_IClassFactory, none), E_NOINTERFACE);
        EXPECT_FALSE(none);

        // References: the object lives as long as one is held.
        EXPECT_EQ(control->AddRef(), 2u);
        EXPECT_EQ(control->Release(), 1u);
        EXPECT_EQ(factory->LockServer(1), S_OK);
        EXPECT_EQ(CComModule::LockCount(), before + 3);
        factory->LockServer(0);

        CComPtr<IPersist> persist;
        ASSERT_EQ(control.QueryInterface(IID_IPersist, persist), S_OK);
        CLSID clsid{};
        EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
        EXPECT_TRUE(clsid == CLSID_Installer);
    }
    EXPECT_EQ(CComModule::LockCount(), before) << "nothing keeps the library once everything is released";
}

TEST(KerrowControl, SafeForScriptingAndInitialisationOnItsInterfacesOnly)
{
    CComPtr<IInstaller> control = NewControl();
    CComPtr<IObjectSafety> safety;
    ASSERT_EQ(control.QueryInterface(IID_IObjectSafety, safety), S_OK);
    DWORD supported = 99;
    DWORD enabled = 99;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 3u);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), S_OK);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IPersistPropertyBag, &supported, &enabled), S_OK);
    EXPECT_EQ(enabled, 3u);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 4, 4), E_FAIL) << "beyond the supported mask";
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 0), S_OK);
    safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled);
    EXPECT_EQ(enabled, 2u);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IClassFactory, &supported, &enabled), E_NOINTERFACE);
    EXPECT_EQ(supported, 0u);
    EXPECT_EQ(enabled, 0u);
}

TEST(KerrowControl, DefaultsPutsAndGets)
{
    CComPtr<IInstaller> control = NewControl("http://127.0.0.1:18080/");
    const CInstallerState &state = Impl(control).State();
    EXPECT_EQ(state.progName, "Velmor");
    EXPECT_EQ(state.exeName, "Velmor.exe");
    EXPECT_EQ(state.script, "http://127.0.0.1:18080/down/velmor/script/VelmorWebScript.kus");
    EXPECT_EQ(state.progKorName, "벨모개인방송");
    EXPECT_EQ(state.viewConfirm, 0);
    EXPECT_EQ(state.viewProgress, 1);
    EXPECT_EQ(state.waiting, 0);
    SHORT start = 0;
    LONG number = 0;
    EXPECT_EQ(control->get_Start(&start), S_OK);
    EXPECT_EQ(start, 1);
    control->get_ListenPort(&number);
    EXPECT_EQ(number, 64002);
    control->get_EncoderListenPort(&number);
    EXPECT_EQ(number, 8080);
    control->get_ConnectPort(&number);
    EXPECT_EQ(number, 64002);
    control->get_ConnectEncoderPort(&number);
    EXPECT_EQ(number, 8080);
    BSTR text = nullptr;
    control->get_ConnectURL(&text);
    EXPECT_EQ(Text(text), "");

    // String puts keep what the ANSI code page holds.
    const CComBSTR tag("방송 № 1 ☃");
    EXPECT_EQ(control->put_GlobalTag(tag.Get()), S_OK);
    control->get_GlobalTag(&text);
    EXPECT_EQ(Text(text), "방송 № 1 ?") << "CP949 has the sign of number but no snowman";
    EXPECT_EQ(control->put_GlobalTag(nullptr), S_OK);
    control->get_GlobalTag(&text);
    EXPECT_EQ(Text(text), "");

    // get Launcher writes nothing; a null out-pointer is refused.
    SHORT launcher = 1234;
    EXPECT_EQ(control->get_Launcher(&launcher), S_OK);
    EXPECT_EQ(launcher, 1234);
    EXPECT_EQ(control->get_Start(nullptr), E_POINTER);
    EXPECT_EQ(control->ShowWindowHandle(), S_OK);
    BSTR partner = nullptr;
    EXPECT_EQ(control->NotifyPartner(&partner), S_OK);
    EXPECT_EQ(partner, nullptr);
}

TEST(KerrowControl, DispatchByNameAsAPageScriptCallsIt)
{
    CComPtr<IInstaller> control = NewControl();
    const CComBSTR names[] = {CComBSTR("install"), CComBSTR("ConnectPort"), CComBSTR("Launcher"),
                              CComBSTR("NoSuchThing")};
    const OLECHAR *list[] = {names[0].Get(), names[1].Get(), names[2].Get(), names[3].Get()};
    DISPID ids[4] = {};
    EXPECT_EQ(control->GetIDsOfNames(list, 4, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_Install);
    EXPECT_EQ(ids[1], DISPID_ConnectPort);
    EXPECT_EQ(ids[2], DISPID_Launcher);
    EXPECT_EQ(ids[3], -1);

    CComVariant port{std::string_view("7000")};
    DISPPARAMS put{&port, 1};
    EXPECT_EQ(control->Invoke(DISPID_ConnectPort, DISPATCH_PROPERTYPUT, &put, nullptr), S_OK);
    CComVariant got;
    EXPECT_EQ(control->Invoke(DISPID_ConnectPort, DISPATCH_PROPERTYGET, nullptr, &got), S_OK);
    EXPECT_EQ(got.vt, VT_I4);
    EXPECT_EQ(got.lVal, 7000);

    CComVariant bad{std::string_view("seven")};
    DISPPARAMS badPut{&bad, 1};
    EXPECT_EQ(control->Invoke(DISPID_ConnectPort, DISPATCH_PROPERTYPUT, &badPut, nullptr),
              DISP_E_TYPEMISMATCH);
    CComVariant big{std::string_view("40000")};
    DISPPARAMS bigPut{&big, 1};
    EXPECT_EQ(control->Invoke(DISPID_Start, DISPATCH_PROPERTYPUT, &bigPut, nullptr), DISP_E_OVERFLOW)
        << "Start is a 16-bit number";
    // Put-only properties have no get; gets have no put count of two.
    EXPECT_EQ(control->Invoke(DISPID_Script, DISPATCH_PROPERTYGET, nullptr, &got), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(control->Invoke(DISPID_ListenPort, DISPATCH_PROPERTYPUT, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(control->Invoke(99, DISPATCH_METHOD, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST(KerrowControl, PropertyBagLoadsInTheMapOrderWithLauncherLast)
{
    CComPtr<IInstaller> control = NewControl();
    CComPtr<IPersistPropertyBag> persist;
    ASSERT_EQ(control.QueryInterface(IID_IPersistPropertyBag, persist), S_OK);
    CRecordingBag bag({{"_cx", "5000"},
                       {"Start", "2"},
                       {"ConnectURL", "10.0.0.5"},
                       {"ConnectPort", "7000"},
                       {"EncodeURL", "10.0.0.6"},
                       {"ConnectEncodeURL", "ignored.example"},
                       {"ConnectEncoderPort", "7002"},
                       {"GlobalTag", "room-1"}});
    ASSERT_EQ(persist->Load(&bag, nullptr), S_OK);
    EXPECT_EQ(bag.read,
              (std::vector<std::string>{"_cx", "_cy", "GlobalTag", "Start", "ListenPort", "EncoderListenPort",
                                        "ConnectURL", "ConnectPort", "EncodeURL", "ConnectEncoderPort",
                                        "OnAirURL", "OffAirURL", "Launcher"}));
    const CInstallerState &state = Impl(control).State();
    EXPECT_EQ(state.extentCx, 5000);
    EXPECT_EQ(state.start, 2);
    EXPECT_EQ(state.connectURL, "10.0.0.5");
    EXPECT_EQ(state.connectEncodeURL, "10.0.0.6") << "\"EncodeURL\" fills ConnectEncodeURL";
    EXPECT_EQ(state.connectEncoderPort, 7002);
    EXPECT_EQ(state.globalTag, "room-1");
    EXPECT_TRUE(state.resultText.empty()) << "no Launcher, no Install";

    // A value that is no number ends the load before anything after it,
    // "Launcher" included.
    CComPtr<IInstaller> second = NewControl();
    CComPtr<IPersistPropertyBag> secondPersist;
    second.QueryInterface(IID_IPersistPropertyBag, secondPersist);
    CRecordingBag badBag({{"ListenPort", "70x"}, {"OnAirURL", "http://x/on"}, {"Launcher", "1"}});
    EXPECT_EQ(secondPersist->Load(&badBag, nullptr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(badBag.read.back(), "ListenPort");
    EXPECT_TRUE(Impl(second).State().onAirURL.empty());
    EXPECT_TRUE(Impl(second).State().resultText.empty());
}

TEST(KerrowLaunchArguments, TheRolesCommandLines)
{
    CInstallerState state;
    state.start = 1;
    state.listenPort = 7000;
    state.encoderListenPort = 7002;
    EXPECT_EQ(BuildLaunchArguments(state), " -start 1 -lport 7000 -elport 7002");
    state.onAirURL = "http://site/onair.jsp?room=3";
    state.offAirURL = "http://site/offair.jsp";
    state.connectURL = "never.written";
    state.globalTag = "never-either";
    EXPECT_EQ(BuildLaunchArguments(state),
              " -start 1 -lport 7000 -elport 7002 -onairrul http://site/onair.jsp?room=3"
              " -offairurl http://site/offair.jsp");

    CInstallerState viewer;
    viewer.start = 2;
    EXPECT_EQ(BuildLaunchArguments(viewer), "-start 2 -cport 64002 -ceport 8080");
    for (const SHORT start : {SHORT(0), SHORT(3), SHORT(-1)}) {
        viewer.start = start;
        EXPECT_EQ(BuildLaunchArguments(viewer), "-start 2 -cport 64002 -ceport 8080") << start;
    }
    viewer.connectURL = "10.0.0.5";
    viewer.connectPort = 7000;
    viewer.connectEncodeURL = "10.0.0.6";
    viewer.connectEncoderPort = -5;
    viewer.onAirURL = "http://not/for/viewers";
    EXPECT_EQ(BuildLaunchArguments(viewer), "-start 2 -curl 10.0.0.5 -cport 7000 -ceurl 10.0.0.6 -ceport -5");
}

TEST(KerrowLaunchPolicy, WhatAPageMayAskFor)
{
    const std::string base = "http://127.0.0.1:18080";
    EXPECT_TRUE(IsUnderServiceBase("http://127.0.0.1:18080/down/velmor/script/VelmorWebScript.kus", base));
    EXPECT_TRUE(IsUnderServiceBase("HTTP://127.0.0.1:18080/x.kus", base + "/"));
    for (const char *url :
         {"http://127.0.0.1:18080", "http://127.0.0.1:18080/", "http://127.0.0.1:180800/x",
          "http://127.0.0.1:18080.evil.example/x", "http://127.0.0.1:18080@evil.example/x",
          "https://127.0.0.1:18080/x", "http://evil.example/down/velmor/script/x.kus",
          "http://127.0.0.1:18080/a/../../x", "http://127.0.0.1:18080/a/..",
          "http://127.0.0.1:18080/%2e%2e/x", "http://127.0.0.1:18080/%2E%2E/x",
          "http://127.0.0.1:18080/a/.%2E", "http://127.0.0.1:18080/a/..%2Fx", "http://127.0.0.1:18080/a b",
          "http://127.0.0.1:18080/a\\b", "http://127.0.0.1:18080/a\nb", "file:///etc/passwd"})
        EXPECT_FALSE(IsUnderServiceBase(url, base)) << url;
    EXPECT_FALSE(IsUnderServiceBase("http://127.0.0.1:18080/x", "")) << "no base, no script";

    for (const char *name : {"Velmor.exe", "벨모개인방송", "a b.exe"})
        EXPECT_TRUE(IsPlainProgramName(name)) << name;
    for (const char *name : {"", ".", "..", "../Velmor.exe", "/bin/sh", "bin\\sh", "a\tb"})
        EXPECT_FALSE(IsPlainProgramName(name)) << name;
    EXPECT_TRUE(IsCommandLineValue("10.0.0.5"));
    EXPECT_TRUE(IsCommandLineValue(""));
    EXPECT_FALSE(IsCommandLineValue("10.0.0.5 -onairrul http://evil"));
    EXPECT_FALSE(IsCommandLineValue("a\x01"));
    EXPECT_TRUE(IsCommandLineValue("-start 1 -lport 7", true));
    EXPECT_FALSE(IsCommandLineValue("-start 1\n-lport 7", true));

    CInstallerState state;
    state.script = base + "/down/velmor/script/VelmorWebScript.kus";
    EXPECT_FALSE(CheckLaunchProperties(state, base));
    state.connectURL = "host -offairurl http://evil";
    ASSERT_TRUE(CheckLaunchProperties(state, base));
    EXPECT_NE(CheckLaunchProperties(state, base)->find("ConnectURL"), std::string::npos);
    state.connectURL.clear();
    state.waiting = 1;
    state.argument = "-start 1 -lport 7000";
    EXPECT_FALSE(CheckLaunchProperties(state, base)) << "the waiting start's own line has blanks";
    state.exeName = "../../bin/sh";
    EXPECT_TRUE(CheckLaunchProperties(state, base));

    // Names the uninstall lines cannot hold, helper programs, on-air
    // addresses off the service, and a waiting line of other options.
    const struct {
        std::string CInstallerState::*field;
        const char *value;
        const char *refused; // in the message; nullptr: accepted
    } cases[] = {{&CInstallerState::progKorName, "벨모\";, x", nullptr},
                 {&CInstallerState::progKorName, "%APPDATA%", "%APPDATA%"},
                 {&CInstallerState::progName, "a=b", "a=b"},
                 {&CInstallerState::exeName, "RunOnce.EXE", "RunOnce.EXE"},
                 {&CInstallerState::onAirURL, "http://127.0.0.1:18080/onair.jsp?room=1", nullptr},
                 {&CInstallerState::offAirURL, "http://192.168.0.1/admin", "192.168.0.1"},
                 {&CInstallerState::argument, "-START 1 -tag \"x\" -onairrul http://h/up", nullptr},
                 {&CInstallerState::argument, "/u -start 1", "/u"},
                 {&CInstallerState::argument, "-start 2 -relay 10.0.0.9:9000", "-relay"},
                 {&CInstallerState::argument, "-curl a-relay 10.0.0.9:9000", "-relay"},
                 {&CInstallerState::argument, "\"-tag x\" -relay y", "-relay"},
                 {&CInstallerState::argument, "-start 1 junk -lport 7", "junk"},
                 {&CInstallerState::argument, "-start", "-start"}};
    for (const auto &c : cases) {
        CInstallerState page;
        page.script = state.script;
        page.waiting = 1;
        page.*c.field = c.value;
        const std::optional<std::string> refusal = CheckLaunchProperties(page, base);
        EXPECT_EQ(refusal.has_value(), c.refused != nullptr) << c.value;
        if (refusal && c.refused) {
            EXPECT_NE(refusal->find(c.refused), std::string::npos) << *refusal;
        }
    }
}

TEST(KerrowLaunchPolicy, APageStartsTheProductOrWhatTheScriptNamesButNoHelper)
{
    const struct {
        const char *exeName;
        const char *startable;
        const char *started; // nullptr: refused
    } cases[] = {{"Velmor.exe", "", "Velmor.exe"},
                 {"VELMOR.EXE", "", "Velmor.exe"},
                 {"viewer.EXE", "Tool.exe, Viewer.exe", "Viewer.exe"},
                 {"Mirvane.exe", "", nullptr},
                 {"reg.exe", "reg.exe", nullptr},
                 {"KerrowHost.exe", "KerrowHost.exe", nullptr}};
    for (const auto &c : cases)
        EXPECT_EQ(StartableProgram(c.exeName, c.startable).value_or("(refused)"),
                  c.started ? c.started : "(refused)")
            << c.exeName;
}
