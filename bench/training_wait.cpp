// The program's wait at the end of a calibration: seconds from the retrain a calibration's last tap starts to
// the "Trained" line, through the application's own training (its samples, background pool and main-thread
// scheduler) on the cores this process may run on. Prints one JSON object: {"seconds": …, "threads": …}.
//   training_wait DATASET
// bench/training_figures.py runs it beside pelmix-evaluate on the same data and cores.
#include "app/Samples.h"
#include "app/Training.h"
#include "engine/records/Json.h"
#include "platform/files/Files.h"
#include "platform/scheduler/Cores.h"

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace pelmix;
    if (argc != 2) {
        std::cerr << "usage: training_wait DATASET\n";
        return 2;
    }
    const FileRead read = readWholeFile(argv[1]);
    if (read.status != FileRead::Status::Ok) {
        std::cerr << "training_wait: " << argv[1] << ": cannot be read\n";
        return 1;
    }
    Dataset dataset;
    try {
        dataset = datasetFromJson(Json::parse(read.data));
    } catch (const std::exception& e) {
        std::cerr << "training_wait: " << argv[1] << ": not a dataset: " << e.what() << "\n";
        return 1;
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("pelmix-training-wait-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Store(dir).save(dataset);

    QCoreApplication app(argc, argv);
    double seconds = 0;
    {
        const auto scheduler = makeMainScheduler();
        const auto background = makeBackground();
        const AppConfig config;
        Samples samples(*scheduler, *background, Store(dir), config);
        samples.load(config.activeProfileID);
        Training training(*scheduler, *background, samples, config);
        std::chrono::steady_clock::time_point start;
        QObject::connect(&training, &Training::finished, &app, [&] {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            app.quit();
        });
        scheduler->post([&] {
            start = std::chrono::steady_clock::now();
            training.retrain();
        });
        app.exec();
    }
    std::filesystem::remove_all(dir);
    std::cout << jsonfield::compact(Json{{"seconds", seconds}, {"threads", usableCores()}}) << "\n";
    return 0;
}
