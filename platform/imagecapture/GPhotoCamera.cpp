// Camera sessions, file lists, previews and downloads through libgphoto2.
#include "platform/imagecapture/GPhotoCamera.h"

#include <gphoto2/gphoto2.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace {
// A camera is outside input: its folder tree and file count are bounded.
constexpr int kMaxDepth = 16;
// One cap for the whole walk: listFolder checks files.size() at every level, so a camera with more
// files yields the first 200000 found.
constexpr std::size_t kMaxFiles = 200000;

// Owns a CameraList for one scope; if gp_list_new fails, list stays null and is not freed.
struct ListHolder {
  CameraList* list = nullptr;
  ListHolder() { gp_list_new(&list); }
  ~ListHolder() {
    if (list) gp_list_free(list);
  }
};

// "/" + "DCIM" gives "/DCIM", and "/DCIM" + "100CANON" gives "/DCIM/100CANON".
QString joinFolder(const QString& folder, const QString& name) {
  return folder.endsWith('/') ? folder + name : folder + '/' + name;
}
}  // namespace

std::unique_ptr<GPhotoCamera> GPhotoCamera::open(const CameraId& id, int* error) {
  // Returning nullptr destroys camera, whose destructor releases whatever context or camera was
  // already made.
  auto fail = [error](int code) {
    if (error) *error = code;
    return nullptr;
  };
  std::unique_ptr<GPhotoCamera> camera(new GPhotoCamera);
  camera->context_ = gp_context_new();
  CameraAbilitiesList* abilitiesList = nullptr;
  GPPortInfoList* ports = nullptr;
  int r = gp_abilities_list_new(&abilitiesList);
  if (r >= GP_OK) r = gp_abilities_list_load(abilitiesList, camera->context_);
  // The model name is looked up in the drivers' list; a negative index is an error code and is
  // carried into r.
  int model = r >= GP_OK ? gp_abilities_list_lookup_model(abilitiesList, id.model.toUtf8().constData()) : r;
  CameraAbilities abilities;
  if (model >= GP_OK) r = gp_abilities_list_get_abilities(abilitiesList, model, &abilities);
  else r = model;
  // abilities is a copy, so the list can be freed before the camera is set up.
  if (abilitiesList) gp_abilities_list_free(abilitiesList);
  if (r < GP_OK) return fail(r);

  r = gp_port_info_list_new(&ports);
  if (r >= GP_OK) r = gp_port_info_list_load(ports);
  // The port is found by its path, e.g. "usb:001,004".
  int port = r >= GP_OK ? gp_port_info_list_lookup_path(ports, id.port.toUtf8().constData()) : r;
  GPPortInfo portInfo;
  if (port >= GP_OK) r = gp_port_info_list_get_info(ports, port, &portInfo);
  else r = port;
  if (r >= GP_OK) r = gp_camera_new(&camera->camera_);
  if (r >= GP_OK) r = gp_camera_set_abilities(camera->camera_, abilities);
  if (r >= GP_OK) r = gp_camera_set_port_info(camera->camera_, portInfo);
  if (ports) gp_port_info_list_free(ports);
  // The session starts only after abilities and port info are set; any earlier failure skips it.
  if (r >= GP_OK) r = gp_camera_init(camera->camera_, camera->context_);
  if (r < GP_OK) return fail(r);
  if (error) *error = GP_OK;
  return camera;
}

GPhotoCamera::~GPhotoCamera() {
  if (camera_) {
    // gp_camera_exit ends the session before the last reference is dropped.
    gp_camera_exit(camera_, context_);
    gp_camera_unref(camera_);
  }
  if (context_) gp_context_unref(context_);
}

bool GPhotoCamera::hasModel(const QString& model) {
  // Loading the drivers' list takes a second; a process asks it once per model.
  static std::mutex lock;
  static std::map<QString, bool> known;
  std::lock_guard<std::mutex> hold(lock);
  // Both answers are cached, so a model that was not found is not looked up again; the lock is
  // held through the load, so concurrent callers wait for one lookup.
  if (auto it = known.find(model); it != known.end()) return it->second;
  GPContext* context = gp_context_new();
  CameraAbilitiesList* list = nullptr;
  bool found = gp_abilities_list_new(&list) >= GP_OK && gp_abilities_list_load(list, context) >= GP_OK &&
               gp_abilities_list_lookup_model(list, model.toUtf8().constData()) >= GP_OK;
  if (list) gp_abilities_list_free(list);
  gp_context_unref(context);
  known[model] = found;
  return found;
}

QString GPhotoCamera::errorText(int code) { return QString::fromUtf8(gp_result_as_string(code)); }

int GPhotoCamera::listFiles(std::vector<CameraFileEntry>& files) { return listFolder("/", 0, files); }

int GPhotoCamera::listFolder(const QString& folder, int depth, std::vector<CameraFileEntry>& files) {
  QByteArray folderBytes = folder.toUtf8();
  {
    ListHolder names;
    int r = gp_camera_folder_list_files(camera_, folderBytes.constData(), names.list, context_);
    if (r < GP_OK) return r;
    for (int i = 0; i < gp_list_count(names.list) && files.size() < kMaxFiles; ++i) {
      const char* name = nullptr;
      if (gp_list_get_name(names.list, i, &name) < GP_OK || !name) continue;
      CameraFileEntry entry;
      entry.folder = folder;
      entry.name = QString::fromUtf8(name);
      CameraFileInfo info;
      // When the info cannot be read, the entry is still listed, with size, mtime and type left at
      // their defaults.
      if (gp_camera_file_get_info(camera_, folderBytes.constData(), name, &info, context_) >= GP_OK) {
        if (info.file.fields & GP_FILE_INFO_SIZE) entry.size = info.file.size;
        if (info.file.fields & GP_FILE_INFO_MTIME) entry.mtime = info.file.mtime;
        if (info.file.fields & GP_FILE_INFO_TYPE) entry.mimeType = QString::fromUtf8(info.file.type);
      }
      files.push_back(std::move(entry));
    }
  }
  // Depth counts from 0 at the root: a folder 16 levels down has its files listed, but its
  // subfolders are not visited.
  if (depth >= kMaxDepth) return GP_OK;
  ListHolder folders;
  int r = gp_camera_folder_list_folders(camera_, folderBytes.constData(), folders.list, context_);
  if (r < GP_OK) return r;
  for (int i = 0; i < gp_list_count(folders.list) && files.size() < kMaxFiles; ++i) {
    const char* name = nullptr;
    if (gp_list_get_name(folders.list, i, &name) < GP_OK || !name) continue;
    QString child = QString::fromUtf8(name);
    // Names that could point elsewhere or break the joined path are skipped.
    if (child.isEmpty() || child == "." || child == ".." || child.contains('/')) continue;
    r = listFolder(joinFolder(folder, child), depth + 1, files);
    // The first failing subfolder ends the walk with its code; entries already added stay in
    // files.
    if (r < GP_OK) return r;
  }
  return GP_OK;
}

QByteArray GPhotoCamera::thumbnail(const QString& folder, const QString& name, int* error) {
  CameraFile* file = nullptr;
  int r = gp_file_new(&file);
  QByteArray data;
  if (r >= GP_OK)
    r = gp_camera_file_get(camera_, folder.toUtf8().constData(), name.toUtf8().constData(), GP_FILE_TYPE_PREVIEW,
                           file, context_);
  if (r >= GP_OK) {
    const char* bytes = nullptr;
    unsigned long size = 0;
    r = gp_file_get_data_and_size(file, &bytes, &size);
    // The bytes belong to file, so they are copied before gp_file_unref.
    if (r >= GP_OK && bytes) data = QByteArray(bytes, qsizetype(size));
  }
  if (file) gp_file_unref(file);
  // Any success code is reported as GP_OK; GP_OK with empty data means the camera gave no bytes.
  if (error) *error = r < GP_OK ? r : GP_OK;
  return data;
}

int GPhotoCamera::download(const QString& folder, const QString& name, int fd) {
  // The library closes the descriptor it is given; it gets a copy.
  int copy = ::dup(fd);
  // A failed dup is reported with the library's I/O error code.
  if (copy < 0) return GP_ERROR_IO;
  CameraFile* file = nullptr;
  int r = gp_file_new_from_fd(&file, copy);
  if (r < GP_OK) {
    ::close(copy);
    return r;
  }
  r = gp_camera_file_get(camera_, folder.toUtf8().constData(), name.toUtf8().constData(), GP_FILE_TYPE_NORMAL, file,
                         context_);
  // Dropping the file closes the copy; the caller's fd stays open either way.
  gp_file_unref(file);
  return r;
}
