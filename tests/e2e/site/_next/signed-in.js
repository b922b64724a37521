window.__signedInScript = true;
