// Stored enciphered in the package: it runs only if the host deciphered it while loading.
window.demoSecret = "deciphered";
