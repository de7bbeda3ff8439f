window.web = window.web || {};
window.web.dialogs = window.web.dialogs || {};
window.web.files = window.web.files || {};
window.web.directory = window.web.directory || {};
window.web.shell = window.web.shell || {};
window.web.system = window.web.system || {};
window.web.window = window.web.window || {};
window.web.variables = window.web.variables || {};
window.web.registry = window.web.registry || {};
window.web.appMenu = window.web.appMenu || {};
window.web.trayMenu = window.web.trayMenu || {};
window.web.app = window.web.app || {};
window.web.browser = window.web.browser || {};
window.web.events = window.web.events || {};
window.web.styles = window.web.styles || {};

// Dialog API Functions
window.web.dialogs.saveFile = function(options) {
  return new Promise(function(resolve, reject) {
    options = options || {};
    const callbackId = 'webDialogsSaveFileCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.dialogs.saveFile',
      title: options.title || 'Save File',
      fileName: options.fileName || '',
      fileTypes: options.fileTypes || 'All Files|*.*',
      overwritePrompt: options.overwritePrompt !== undefined ? options.overwritePrompt : true,
      callbackId: callbackId
    };
    window[callbackId] = function(filePath) {
      delete window[callbackId];
      resolve(filePath);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.dialogs.openFile = function(options) {
  return new Promise(function(resolve, reject) {
    options = options || {};
    const callbackId = 'webDialogsOpenFileCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.dialogs.openFile',
      title: options.title || 'Open File',
      fileName: options.fileName || '',
      fileTypes: options.fileTypes || 'All Files|*.*',
      callbackId: callbackId
    };
    window[callbackId] = function(filePath) {
      delete window[callbackId];
      resolve(filePath);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.dialogs.selectFolder = function(options) {
  return new Promise(function(resolve, reject) {
    options = options || {};
    const callbackId = 'webDialogsSelectFolderCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.dialogs.selectFolder',
      title: options.title || 'Select Folder',
      callbackId: callbackId
    };
    window[callbackId] = function(folderPath) {
      delete window[callbackId];
      resolve(folderPath);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

// File API Functions
window.web.files.extractFile = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webFilesExtractFileCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.files.extractFile',
      callbackId: callbackId,
      sourceFile: options.sourceFile || '',
      targetFile: options.targetFile || ''
    };
    window[callbackId] = function(result) {
      delete window[callbackId];
      if (result && result.success) {
        resolve(result);
      } else {
        reject(new Error((result && result.error) || 'Unknown error occurred'));
      }
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.files.fileExists = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webFilesFileExistsCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.files.fileExists',
      callbackId: callbackId,
      filePath: options.filePath || ''
    };
    window[callbackId] = function(exists) {
      delete window[callbackId];
      resolve(exists);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.files.writeTextFile = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webFilesWriteTextFileCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.files.writeTextFile',
      callbackId: callbackId,
      filePath: options.filePath || '',
      contents: options.contents || ''
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.files.readTextFile = function(options) {
  return new Promise(function(resolve, reject) {
    // The only call that checks for the message channel before it posts.
    if (!window.chrome || !window.chrome.webview) {
      reject(new Error('WebView2 not available'));
      return;
    }
    const callbackId = 'webFilesReadTextFileCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.files.readTextFile',
      callbackId: callbackId,
      filePath: options.filePath || ''
    };
    window[callbackId] = function(contents) {
      delete window[callbackId];
      resolve(contents);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.files.deleteFile = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webFilesDeleteFileCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.files.deleteFile',
      callbackId: callbackId,
      filePath: options.filePath || ''
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.files.fileCopy = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webFilesFileCopyCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.files.fileCopy',
      callbackId: callbackId,
      sourceFile: options.sourceFile || '',
      destinationFile: options.destinationFile || ''
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.files.fileErase = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webFilesFileEraseCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.files.fileErase',
      callbackId: callbackId,
      fileName: options.fileName || ''
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.files.fileSize = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webFilesFileSizeCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.files.fileSize',
      callbackId: callbackId,
      filePath: options.filePath || ''
    };
    window[callbackId] = function(size) {
      delete window[callbackId];
      resolve(size);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.files.fileRename = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webFilesFileRenameCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.files.fileRename',
      callbackId: callbackId,
      oldFileName: options.oldFileName || '',
      newFileName: options.newFileName || ''
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.files.download = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webFilesDownloadCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.files.download',
      callbackId: callbackId,
      data: options.data || '',
      filename: options.filename || 'download.bin',
      path: options.path || '',
      overwrite: options.overwrite !== undefined ? options.overwrite : false
    };
    window[callbackId] = function(result) {
      delete window[callbackId];
      if (result && result.success) {
        resolve(result);
      } else {
        reject(new Error((result && result.error) || 'Unknown error occurred'));
      }
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.files.downloadFromUrl = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webFilesDownloadFromUrlCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.files.downloadFromUrl',
      callbackId: callbackId,
      url: options.url || '',
      filePath: options.filePath || '',
      overwrite: options.overwrite !== undefined ? options.overwrite : false,
      timeout: options.timeout || 30000,
      headers: options.headers || {}
    };
    window[callbackId] = function(result) {
      delete window[callbackId];
      if (result && result.success) {
        resolve(result);
      } else {
        reject(new Error((result && result.error) || 'Unknown error occurred'));
      }
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.files.fetchToBase64 = function(options) {
  return new Promise(function(resolve, reject) {
    // A bare string is taken as the address.
    const request = (typeof options === 'string') ? { url: options } : options;
    const callbackId = 'webFilesFetchToBase64Callback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.files.fetchToBase64',
      callbackId: callbackId,
      url: request.url || '',
      timeout: request.timeout || 30000,
      headers: request.headers || {}
    };
    window[callbackId] = function(base64, error) {
      delete window[callbackId];
      if (error) {
        reject(new Error(error));
      } else {
        resolve(base64);
      }
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.files.downloadBatch = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webFilesDownloadBatchCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const progressCallbackId = callbackId + '_progress';
    const message = {
      type: 'web.files.downloadBatch',
      callbackId: callbackId,
      progressCallbackId: progressCallbackId,
      downloads: options.downloads || [],
      overwrite: options.overwrite !== undefined ? options.overwrite : false,
      parallel: options.parallel || 3,
      timeout: options.timeout || 30000,
      stopOnError: options.stopOnError !== undefined ? options.stopOnError : false
    };
    if (typeof options.onProgress === 'function') {
      const onProgress = options.onProgress;
      window[progressCallbackId] = function(completed, total, item) {
        onProgress(completed, total, item);
      };
    }
    window[callbackId] = function(results) {
      delete window[callbackId];
      delete window[progressCallbackId];
      resolve(results);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

// Directory API Functions
window.web.directory.getUserDesktopDir = function() {
  return new Promise(function(resolve, reject) {
    window.webDirectoryGetUserDesktopDirCallback = function(path) {
      if (path !== null) {
        resolve(path);
      } else {
        reject(new Error('Failed to get desktop directory'));
      }
      delete window.webDirectoryGetUserDesktopDirCallback;
    };
    window.chrome.webview.postMessage('web.directory.getUserDesktopDir');
  });
};

window.web.directory.getAppExeDir = function() {
  return new Promise(function(resolve, reject) {
    window.webDirectoryGetAppExeDirCallback = function(path) {
      if (path !== null) {
        resolve(path);
      } else {
        reject(new Error('Failed to get application executable directory'));
      }
      delete window.webDirectoryGetAppExeDirCallback;
    };
    window.chrome.webview.postMessage('web.directory.getAppExeDir');
  });
};

window.web.directory.getAppDataDir = function() {
  return new Promise(function(resolve, reject) {
    window.webDirectoryGetAppDataDirCallback = function(path) {
      if (path !== null) {
        resolve(path);
      } else {
        reject(new Error('Failed to get application data directory'));
      }
      delete window.webDirectoryGetAppDataDirCallback;
    };
    window.chrome.webview.postMessage('web.directory.getAppDataDir');
  });
};

window.web.directory.getUserDocumentsDir = function() {
  return new Promise(function(resolve, reject) {
    window.webDirectoryGetUserDocumentsDirCallback = function(path) {
      if (path !== null) {
        resolve(path);
      } else {
        reject(new Error('Failed to get user documents directory'));
      }
      delete window.webDirectoryGetUserDocumentsDirCallback;
    };
    window.chrome.webview.postMessage('web.directory.getUserDocumentsDir');
  });
};

window.web.directory.getTempDir = function() {
  return new Promise(function(resolve, reject) {
    window.webDirectoryGetTempDirCallback = function(path) {
      if (path !== null) {
        resolve(path);
      } else {
        reject(new Error('Failed to get temporary directory'));
      }
      delete window.webDirectoryGetTempDirCallback;
    };
    window.chrome.webview.postMessage('web.directory.getTempDir');
  });
};

window.web.directory.listFiles = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webDirectoryListFilesCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.directory.listFiles',
      callbackId: callbackId,
      dirPath: options.dirPath || '',
      fileMask: options.fileMask || '*.*',
      allDirs: options.allDirs || false
    };
    window[callbackId] = function(files, error) {
      if (error) {
        reject(new Error(error));
      } else {
        resolve(files || []);
      }
      delete window[callbackId];
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.directory.dirExists = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webDirectoryDirExistsCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.directory.dirExists',
      callbackId: callbackId,
      dirPath: options.dirPath || ''
    };
    window[callbackId] = function(exists) {
      delete window[callbackId];
      resolve(exists);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.directory.createDir = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webDirectoryCreateDirCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.directory.createDir',
      callbackId: callbackId,
      dirPath: options.dirPath || ''
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.directory.deleteDir = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webDirectoryDeleteDirCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.directory.deleteDir',
      callbackId: callbackId,
      dirPath: options.dirPath || ''
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.directory.deleteDirRecursively = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webDirectoryDeleteDirRecursivelyCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.directory.deleteDirRecursively',
      callbackId: callbackId,
      dirPath: options.dirPath || ''
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

// System API Functions
window.web.shell.command = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webShellCommandCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.shell.command',
      callbackId: callbackId,
      command: options.command || '',
      workingDir: options.workingDir || '',
      showWindow: options.showWindow !== undefined ? options.showWindow : false,
      windowBehavior: options.windowBehavior !== undefined ? options.windowBehavior : 3
    };
    window[callbackId] = function(output) {
      delete window[callbackId];
      resolve(output);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.shell.execute = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webShellExecuteCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.shell.execute',
      callbackId: callbackId,
      filePath: options.filePath || '',
      arguments: options.arguments || '',
      workingDir: options.workingDir || ''
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.shell.showInExplorer = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webShellShowInExplorerCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.shell.showInExplorer',
      callbackId: callbackId,
      filePath: options.filePath || ''
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.system.notification = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webSystemNotificationCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.system.notification',
      callbackId: callbackId,
      name: options.name || '',
      title: options.title || '',
      body: options.message || ''
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.system.getSysInfo = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webSystemGetSysInfoCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.system.getSysInfo',
      callbackId: callbackId
    };
    window[callbackId] = function(info) {
      delete window[callbackId];
      if (info) {
        resolve(info);
      } else {
        reject(new Error('Failed to retrieve system information'));
      }
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.events.onNotificationClick = null;

// Window API Functions
window.web.window.getTitle = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webWindowGetTitleCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.window.getTitle',
      callbackId: callbackId
    };
    window[callbackId] = function(title) {
      delete window[callbackId];
      resolve(title);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.window.setTitle = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webWindowSetTitleCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.window.setTitle',
      callbackId: callbackId,
      title: options.title || ''
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.window.getSize = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webWindowGetSizeCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.window.getSize',
      callbackId: callbackId
    };
    window[callbackId] = function(size) {
      delete window[callbackId];
      resolve(size);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.window.setSize = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webWindowSetSizeCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.window.setSize',
      callbackId: callbackId,
      top: options.top || 0,
      left: options.left || 0,
      width: options.width || 800,
      height: options.height || 600
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.window.getState = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webWindowGetStateCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.window.getState',
      callbackId: callbackId
    };
    window[callbackId] = function(state) {
      delete window[callbackId];
      resolve(state);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.window.setState = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webWindowSetStateCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.window.setState',
      callbackId: callbackId,
      state: options.state || 'normal'
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.window.getBorder = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webWindowGetBorderCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.window.getBorder',
      callbackId: callbackId
    };
    window[callbackId] = function(border) {
      delete window[callbackId];
      resolve(border);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.window.setBorder = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webWindowSetBorderCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.window.setBorder',
      callbackId: callbackId,
      border: options.border || 'sizeable'
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.window.getRoundedCorners = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webWindowGetRoundedCornersCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.window.getRoundedCorners',
      callbackId: callbackId
    };
    window[callbackId] = function(corners) {
      delete window[callbackId];
      resolve(corners);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.window.setRoundedCorners = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webWindowSetRoundedCornersCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.window.setRoundedCorners',
      callbackId: callbackId,
      corners: options.corners || 'off'
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

// Variable API Functions
window.web.variables.setVar = function(name, value) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webVariablesSetVarCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.variables.setVar',
      callbackId: callbackId,
      varName: name || '',
      varValue: value || ''
    };
    window[callbackId] = function(success, result) {
      delete window[callbackId];
      if (success) {
        resolve(result || true);
      } else {
        reject(new Error(result || 'Failed to set variable'));
      }
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.variables.getVar = function(name) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webVariablesGetVarCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.variables.getVar',
      callbackId: callbackId,
      varName: name || ''
    };
    window[callbackId] = function(value) {
      delete window[callbackId];
      resolve(value);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.variables.getAllVars = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webVariablesGetAllVarsCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.variables.getAllVars',
      callbackId: callbackId
    };
    window[callbackId] = function(variablesJson, error) {
      delete window[callbackId];
      if (error) {
        reject(new Error(error));
        return;
      }
      try {
        resolve(JSON.parse(variablesJson || '[]'));
      } catch (e) {
        reject(new Error('Failed to parse variables JSON: ' + e.message));
      }
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.variables.saveVariables = function(fileName) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webVariablesSaveVariablesCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.variables.saveVariables',
      callbackId: callbackId,
      fileName: fileName || ''
    };
    window[callbackId] = function(success, text) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.variables.loadVariables = function(fileName) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webVariablesLoadVariablesCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.variables.loadVariables',
      callbackId: callbackId,
      fileName: fileName || ''
    };
    window[callbackId] = function(success, text) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.variables.clearVariables = function(variableNames) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webVariablesClearVariablesCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.variables.clearVariables',
      callbackId: callbackId,
      variableNames: variableNames || ''
    };
    window[callbackId] = function(success, text) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

// Registry API Functions
window.web.registry.readValue = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webRegistryReadValueCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.registry.readValue',
      callbackId: callbackId,
      rootKey: options.rootKey || 'HKEY_CURRENT_USER',
      key: options.keyPath || '',
      name: options.valueName || ''
    };
    window[callbackId] = function(success, value) {
      delete window[callbackId];
      resolve(value);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.registry.writeValue = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webRegistryWriteValueCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.registry.writeValue',
      callbackId: callbackId,
      rootKey: options.rootKey || 'HKEY_CURRENT_USER',
      key: options.keyPath || '',
      name: options.valueName || '',
      value: options.value || '',
      valueType: options.valueType || 'string'
    };
    window[callbackId] = function(success, result) {
      delete window[callbackId];
      resolve(result);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.registry.deleteValue = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webRegistryDeleteValueCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.registry.deleteValue',
      callbackId: callbackId,
      rootKey: options.rootKey || 'HKEY_CURRENT_USER',
      key: options.keyPath || '',
      name: options.valueName || ''
    };
    window[callbackId] = function(success, result) {
      delete window[callbackId];
      resolve(result);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.registry.keyExists = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webRegistryKeyExistsCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.registry.keyExists',
      callbackId: callbackId,
      rootKey: options.rootKey || 'HKEY_CURRENT_USER',
      key: options.keyPath || ''
    };
    window[callbackId] = function(success, result) {
      delete window[callbackId];
      resolve(result);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.registry.valueExists = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webRegistryValueExistsCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.registry.valueExists',
      callbackId: callbackId,
      rootKey: options.rootKey || 'HKEY_CURRENT_USER',
      key: options.keyPath || '',
      name: options.valueName || ''
    };
    window[callbackId] = function(success, result) {
      delete window[callbackId];
      resolve(result);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.registry.deleteKey = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webRegistryDeleteKeyCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.registry.deleteKey',
      callbackId: callbackId,
      rootKey: options.rootKey || 'HKEY_CURRENT_USER',
      key: options.keyPath || ''
    };
    window[callbackId] = function(success, result) {
      delete window[callbackId];
      resolve(result);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

// App Menu API Functions
window.web.appMenu.createMenu = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webAppMenuCreateMenuCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.appMenu.createMenu',
      callbackId: callbackId,
      items: options.items
    };
    window[callbackId] = function(success, text) {
      delete window[callbackId];
      if (success) {
        resolve(text);
      } else {
        reject(new Error(text || 'Failed to create menu'));
      }
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.appMenu.updateMenu = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webAppMenuUpdateMenuCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.appMenu.updateMenu',
      callbackId: callbackId,
      items: options.items || []
    };
    window[callbackId] = function(success, text) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.events.onAppMenuItemClick = null;

// Tray Menu API Functions
window.web.trayMenu.createMenu = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webTrayMenuCreateMenuCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.trayMenu.createMenu',
      callbackId: callbackId,
      items: options.items
    };
    window[callbackId] = function(success, text) {
      delete window[callbackId];
      if (success) {
        resolve(text);
      } else {
        reject(new Error(text || 'Failed to create tray menu'));
      }
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.trayMenu.updateMenu = function(options) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webTrayMenuUpdateMenuCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.trayMenu.updateMenu',
      callbackId: callbackId,
      items: options.items || []
    };
    window[callbackId] = function(success, text) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.events.onTrayMenuItemClick = null;

// App Control API Functions
window.web.app.close = function() {
  return new Promise(function(resolve, reject) {
    window.chrome.webview.postMessage('web.app.close');
    resolve(true);
  });
};

window.web.app.getCmdArgs = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webAppGetCmdArgsCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.app.getCmdArgs',
      callbackId: callbackId
    };
    window[callbackId] = function(args) {
      delete window[callbackId];
      resolve(args ? args.split('|') : []);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.app.showAbout = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webAppShowAboutCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.app.showAbout',
      callbackId: callbackId
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.app.windowMaximize = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webAppWindowMaximizeCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.app.windowMaximize',
      callbackId: callbackId
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.app.windowMinimize = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webAppWindowMinimizeCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.app.windowMinimize',
      callbackId: callbackId
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.app.windowRestore = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webAppWindowRestoreCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.app.windowRestore',
      callbackId: callbackId
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.app.enterFullScreen = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webAppEnterFullScreenCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.app.enterFullScreen',
      callbackId: callbackId
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.app.exitFullScreen = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webAppExitFullScreenCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.app.exitFullScreen',
      callbackId: callbackId
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.app.isFullScreen = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webAppIsFullScreenCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.app.isFullScreen',
      callbackId: callbackId
    };
    window[callbackId] = function(fullScreen) {
      delete window[callbackId];
      resolve(fullScreen);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.browser.navigate = function(url) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webBrowserNavigateCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.browser.navigate',
      callbackId: callbackId,
      url: url
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.browser.back = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webBrowserBackCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.browser.back',
      callbackId: callbackId
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.browser.forward = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webBrowserForwardCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.browser.forward',
      callbackId: callbackId
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.browser.home = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webBrowserHomeCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.browser.home',
      callbackId: callbackId
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.browser.reload = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webBrowserReloadCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.browser.reload',
      callbackId: callbackId
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.browser.reloadNoCache = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webBrowserReloadNoCacheCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.browser.reloadNoCache',
      callbackId: callbackId
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.browser.getCurrentUrl = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webBrowserGetCurrentUrlCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.browser.getCurrentUrl',
      callbackId: callbackId
    };
    window[callbackId] = function(url) {
      delete window[callbackId];
      resolve(url);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.browser.getPageTitle = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webBrowserGetPageTitleCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.browser.getPageTitle',
      callbackId: callbackId
    };
    window[callbackId] = function(title) {
      delete window[callbackId];
      resolve(title);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.browser.canGoBack = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webBrowserCanGoBackCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.browser.canGoBack',
      callbackId: callbackId
    };
    window[callbackId] = function(canGoBack) {
      delete window[callbackId];
      resolve(canGoBack);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.browser.canGoForward = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webBrowserCanGoForwardCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.browser.canGoForward',
      callbackId: callbackId
    };
    window[callbackId] = function(canGoForward) {
      delete window[callbackId];
      resolve(canGoForward);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.browser.stop = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webBrowserStopCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.browser.stop',
      callbackId: callbackId
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.browser.getUserAgent = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webBrowserGetUserAgentCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.browser.getUserAgent',
      callbackId: callbackId
    };
    window[callbackId] = function(userAgent) {
      delete window[callbackId];
      resolve(userAgent);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.browser.setUserAgent = function(userAgent) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webBrowserSetUserAgentCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.browser.setUserAgent',
      callbackId: callbackId,
      userAgent: userAgent
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.browser.getZoom = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webBrowserGetZoomCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.browser.getZoom',
      callbackId: callbackId
    };
    window[callbackId] = function(zoomFactor) {
      delete window[callbackId];
      resolve(zoomFactor);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.browser.setZoom = function(zoomFactor) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webBrowserSetZoomCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.browser.setZoom',
      callbackId: callbackId,
      zoomFactor: zoomFactor
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.events.onCloseQuery = null;

// A "web.events.closeQuery" message asks the page whether it may close; without a hook the window closes.
if (window.chrome && window.chrome.webview) {
  window.chrome.webview.addEventListener('message', function(event) {
    if (event.data === 'web.events.closeQuery') {
      if (typeof window.web.events.onCloseQuery === 'function') {
        window.web.events.onCloseQuery();
      } else {
        window.web.app.close();
      }
    }
  });
}

// Style Management API Functions
window.web.styles.getStyle = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webStylesGetStyleCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.styles.getStyle',
      callbackId: callbackId
    };
    window[callbackId] = function(styleName) {
      delete window[callbackId];
      resolve(styleName);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.styles.setStyle = function(styleName) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webStylesSetStyleCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.styles.setStyle',
      callbackId: callbackId,
      styleName: styleName
    };
    window[callbackId] = function(result) {
      delete window[callbackId];
      resolve(result);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.styles.listStyles = function() {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webStylesListStylesCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.styles.listStyles',
      callbackId: callbackId
    };
    window[callbackId] = function(styles) {
      delete window[callbackId];
      resolve(styles);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};

window.web.styles.loadStyleFromFile = function(filePath) {
  return new Promise(function(resolve, reject) {
    const callbackId = 'webStylesLoadStyleFromFileCallback_' + Date.now() + '_' + Math.random().toString(36).substr(2, 9);
    const message = {
      type: 'web.styles.loadStyleFromFile',
      callbackId: callbackId,
      filePath: filePath
    };
    window[callbackId] = function(success) {
      delete window[callbackId];
      resolve(success);
    };
    window.chrome.webview.postMessage(JSON.stringify(message));
  });
};
