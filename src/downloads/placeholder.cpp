// Replaced as the downloads library grows.
