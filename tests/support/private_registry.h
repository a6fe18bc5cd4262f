// A private J2534 registry and Windows directory for a test: registrations
// written where the platform's lookup finds them (JSON files in a private
// HOME on POSIX, keys under HKLM\Software\PassThruSupport.04.04 on Windows
// and Wine), and "windir" pointed at a private directory for QUARLEX.INI.
// Everything is put back when the object goes.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/test_env.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace testenv {

class PrivateRegistry {
  public:
    PrivateRegistry() : dir_(MakeTempDir("registry")) {
        saved_home_ = Saved("HOME");
        saved_windir_ = Saved("windir");
        fs::create_directories(dir_ / "home" / ".passthru");
        fs::create_directories(dir_ / "windows");
#if !defined(_WIN32)
        SetEnv("HOME", (dir_ / "home").string());
#endif
        SetEnv("windir", WindowsDirectory());
    }
    ~PrivateRegistry() {
#if defined(_WIN32)
        for (const std::string& key : keys_) RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
#endif
        Restore("HOME", saved_home_);
        Restore("windir", saved_windir_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    PrivateRegistry(const PrivateRegistry&) = delete;
    PrivateRegistry& operator=(const PrivateRegistry&) = delete;

    // Adds a registration. Registrations are enumerated in the order of
    // their `order` texts. An empty optional leaves the value out. A port
    // is the serial adapter's, for a library that reads one (QuarlexSerial).
    void Register(const std::string& order, std::optional<std::string> name, std::optional<std::string> vendor,
                  std::optional<std::string> library, std::optional<std::string> port = std::nullopt) {
#if defined(_WIN32)
        // A prefix that sorts before the names of real installations.
        std::string key =
            "Software\\PassThruSupport.04.04\\0-quarlex-test-" + std::to_string(GetCurrentProcessId()) + "-" + order;
        HKEY handle = nullptr;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
        auto set = [&](const char* value, const std::optional<std::string>& text) {
            if (text)
                RegSetValueExA(handle, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                               static_cast<DWORD>(text->size() + 1));
        };
        set("Name", name);
        set("Vendor", vendor);
        set("FunctionLibrary", library);
        set("Port", port);
        RegCloseKey(handle);
        keys_.push_back(key);
#else
        std::string json = "{";
        auto add = [&](const char* key, const std::optional<std::string>& text) {
            if (!text) return;
            if (json.size() > 1) json += ", ";
            json += "\"" + std::string(key) + "\": \"" + Escaped(*text) + "\"";
        };
        add("NAME", name);
        add("VENDOR", vendor);
        add("FUNCTION_LIB", library);
        add("PORT", port);
        json += "}";
        WriteFile(dir_ / "home" / ".passthru" / (order + ".json"), json);
#endif
    }

    std::string WindowsDirectory() const { return (dir_ / "windows").string(); }
    fs::path IniFile() const { return dir_ / "windows" / "QUARLEX.INI"; }
    void WriteIni(const std::string& text) const { WriteFile(IniFile(), text); }

  private:
    static std::optional<std::string> Saved(const char* name) {
#if defined(_WIN32)
        char text[4096];
        DWORD n = GetEnvironmentVariableA(name, text, sizeof text);
        if (n == 0 || n >= sizeof text) return std::nullopt;
        return std::string(text, n);
#endif
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    static void Restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            SetEnv(name, *value);
        } else {
            UnsetEnv(name);
        }
    }
    static std::string Escaped(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out;
    }

    fs::path dir_;
    std::optional<std::string> saved_home_;
    std::optional<std::string> saved_windir_;
    std::vector<std::string> keys_;
};

}  // namespace testenv
