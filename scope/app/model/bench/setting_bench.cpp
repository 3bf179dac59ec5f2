// Saving and loading a configuration of 20,000 values to a setup file, beside writing the
// same INI text to a file and parsing it back in one pass.

#include "scope/app/model/setup_configuration.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

constexpr int kGroups = 200;
constexpr int kValuesPerGroup = 100; // 20,000 values

// The run's folder, removed with everything in it when the program ends.
struct Folder {
    std::filesystem::path path;
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Creates the folder on the first call and returns the same path afterwards. The process id in the
// name keeps concurrent runs apart. The lambda returns a path and not a Folder, so there is no
// temporary whose destructor would remove the new directory.
std::filesystem::path BenchFolder() {
    static const Folder folder{[] {
        auto path = std::filesystem::temp_directory_path() /
                    ("zarn-setting-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        ::setenv("ZARN_WINDIR", path.c_str(), 1);
        return path;
    }()};
    return folder.path;
}

std::string GroupName(int g) {
    return "Channel " + std::to_string(g);
}
std::string KeyName(int v) {
    return "Value" + std::to_string(v);
}

// Builds the same tree of groups and values for saving and for loading, so both sides use the same
// names. With `set` false the values are left for Load to fill. The numbers are all different,
// from 0.5 up to 199 * 1000 + 99 + 0.5 = 199099.5, and a half is exact in binary.
void Declare(VTSetupConfiguration& config, bool set) {
    for (int g = 0; g < kGroups; ++g) {
        auto* group = new VTCompositeSettingValue(config.GetRoot(), GroupName(g));
        for (int v = 0; v < kValuesPerGroup; ++v) {
            auto* value = new VTDoubleSettingValue(KeyName(v), 0, group);
            if (set)
                value->SetDouble(g * 1000.0 + v + 0.5);
        }
    }
}

void BM_ConfigurationSaveAndLoad(benchmark::State& state) {
    const std::string file = (BenchFolder() / "setup.ini").string();
    for (auto _ : state) {
        {
            // The inner scope destroys the saved configuration before the second one is built, so
            // the load starts from a fresh tree and not from values still in memory.
            VTSetupConfiguration config(file, "System");
            Declare(config, true);
            if (!config.Save(file))
                state.SkipWithError("save failed");
        }
        VTSetupConfiguration config(file, "System");
        Declare(config, false);
        config.Load(file);
        double last = 0;
        // The last group's first value, read through the tree to use the result of the load. The
        // cast holds because Declare puts only composite groups directly under the root.
        dynamic_cast<VTCompositeSettingValue*>(config.GetRoot()->GetAt(kGroups - 1))
            ->GetAt(0)
            ->GetDouble(last);
        benchmark::DoNotOptimize(last);
    }
}
BENCHMARK(BM_ConfigurationSaveAndLoad)->Unit(benchmark::kMillisecond);

// A last configuration of 2,000 values in the registry store.
void BM_RegistrySaveAndLoad(benchmark::State& state) {
    // Called for its effects: the folder must exist and ZARN_WINDIR be set before the registry
    // path below is placed inside it.
    BenchFolder();
    ::setenv("ZARN_REGISTRY", (BenchFolder() / "registry").c_str(), 1);
    ::setenv("ZARN_REGISTRY_SYNC", "0", 1);
    for (auto _ : state) {
        {
            VTSetupConfiguration config("", "System");
            for (int g = 0; g < kGroups; ++g) {
                auto* group = new VTCompositeSettingValue(config.GetRoot(), GroupName(g));
                for (int v = 0; v < 10; ++v)
                    (new VTIntSettingValue(group, KeyName(v)))->SetInt(v);
            }
            if (!config.Save())
                state.SkipWithError("save failed");
        }
        // The names are declared again without SetInt, so this tree holds no written values before
        // the load. The time of an iteration includes building both trees.
        VTSetupConfiguration config("", "System");
        for (int g = 0; g < kGroups; ++g) {
            auto* group = new VTCompositeSettingValue(config.GetRoot(), GroupName(g));
            for (int v = 0; v < 10; ++v)
                new VTIntSettingValue(group, KeyName(v));
        }
        config.Load();
    }
}
BENCHMARK(BM_RegistrySaveAndLoad)->Unit(benchmark::kMillisecond);

// The same text written with one stream, and parsed back into a map by lines.
void PlainIniWrite(const std::string& file) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    char text[64];
    for (int g = 0; g < kGroups; ++g) {
        out << "[System\\" << GroupName(g) << "]\n";
        for (int v = 0; v < kValuesPerGroup; ++v) {
            // The longest value has six digits, a point and twenty decimals, 27 characters, so the
            // 64-byte buffer is ample.
            std::snprintf(text, sizeof text, "%.20f", g * 1000.0 + v + 0.5);
            out << KeyName(v) << '=' << text << '\n';
        }
    }
    out << "[Zarn Applied]\nSignature=Velotrace\n";
}

std::map<std::string, std::map<std::string, double>> PlainIniParse(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::map<std::string, std::map<std::string, double>> parsed;
    // Points into the map at the section being filled. Adding further sections does not move the
    // nodes of a std::map, so the pointer stays valid until the next header replaces it.
    std::map<std::string, double>* section = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            // Drops the two brackets: [System\Channel 0] becomes System\Channel 0. A header seen
            // twice continues the same section.
            section = &parsed[line.substr(1, line.size() - 2)];
        } else if (section != nullptr) {
            // Lines before the first header or without an equals sign are passed over. Text that
            // is not a number parses as 0, as the Signature entry does.
            const size_t equals = line.find('=');
            if (equals != std::string::npos)
                (*section)[line.substr(0, equals)] =
                    std::strtod(line.c_str() + equals + 1, nullptr);
        }
    }
    return parsed;
}

void BM_PlainIniWriteAndParse(benchmark::State& state) {
    const std::string file = (BenchFolder() / "plain.ini").string();
    for (auto _ : state) {
        PlainIniWrite(file);
        // The stream in PlainIniWrite is closed when that function returns, so the parse reads the
        // complete file.
        benchmark::DoNotOptimize(PlainIniParse(file));
    }
}
BENCHMARK(BM_PlainIniWriteAndParse)->Unit(benchmark::kMillisecond);

// The save and the load on their own, each beside its half of the plain pass.
void BM_ConfigurationSave(benchmark::State& state) {
    const std::string file = (BenchFolder() / "setup-save.ini").string();
    for (auto _ : state) {
        // The tree is built and destroyed within the iteration, so the time covers the 20,000
        // values as well as the file.
        VTSetupConfiguration config(file, "System");
        Declare(config, true);
        if (!config.Save(file))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_ConfigurationSave)->Unit(benchmark::kMillisecond);

void BM_PlainIniWrite(benchmark::State& state) {
    const std::string file = (BenchFolder() / "plain-write.ini").string();
    for (auto _ : state)
        PlainIniWrite(file);
}
BENCHMARK(BM_PlainIniWrite)->Unit(benchmark::kMillisecond);

void BM_ConfigurationLoad(benchmark::State& state) {
    const std::string file = (BenchFolder() / "setup-load.ini").string();
    {
        // The file is written once, before the timing starts, and this tree is gone before the
        // first load. Without the file there is nothing to measure, so a failed save returns ahead
        // of the loop.
        VTSetupConfiguration config(file, "System");
        Declare(config, true);
        if (!config.Save(file)) {
            state.SkipWithError("save failed");
            return;
        }
    }
    for (auto _ : state) {
        VTSetupConfiguration config(file, "System");
        Declare(config, false);
        config.Load(file);
        double last = 0;
        dynamic_cast<VTCompositeSettingValue*>(config.GetRoot()->GetAt(kGroups - 1))
            ->GetAt(0)
            ->GetDouble(last);
        // The expected value is 199 * 1000 + 0.5 = 199000.5. It is exact in a double and in the
        // saved decimals, so a plain comparison is enough.
        if (last != (kGroups - 1) * 1000.0 + 0.5)
            state.SkipWithError("load gave another value");
    }
}
BENCHMARK(BM_ConfigurationLoad)->Unit(benchmark::kMillisecond);

void BM_PlainIniParse(benchmark::State& state) {
    const std::string file = (BenchFolder() / "plain-parse.ini").string();
    // Written once outside the loop, so only reading and parsing are timed.
    PlainIniWrite(file);
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainIniParse(file));
}
BENCHMARK(BM_PlainIniParse)->Unit(benchmark::kMillisecond);

} // namespace
